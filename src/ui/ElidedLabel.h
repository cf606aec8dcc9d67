// A one-line label that never cuts a word: a text wider than the label ends in "…" and shows
// whole in its tooltip.
#pragma once

#include <QLabel>

namespace kv {

class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // The whole text: text() and the tooltip hold it, the label shows as much as its width takes.
    void setFullText(const QString& text);
    // What the label shows at its width now.
    QString shownText() const;
    // Where the cut goes: at the end (the default), or in the middle for a text whose end says
    // the most (an adapter's state after its name).
    void setElideMode(Qt::TextElideMode mode);

    // As narrow as an ellipsis; as wide as the whole text where there is room.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::TextElideMode m_elideMode = Qt::ElideRight;
};

} // namespace kv
