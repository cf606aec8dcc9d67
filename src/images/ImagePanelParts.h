#pragma once

#include "Fonts.h"
#include "Twips.h"

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

namespace kv::images {

// Panel geometry shared by the flash and RAM panels, twips.
constexpr int Margin = 120;
constexpr int GridTop = 60;
constexpr int GridWidth = 9975;
constexpr int ButtonWidth = 1215;
constexpr int ButtonHeight = 405;
constexpr int Gap = 120;
constexpr int EditBoxInset = 30; // the edit box sits this far into its cell

inline QPushButton* MakeButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    return button;
}

// The red-on-yellow "Programming ..." sign over a grid; kept hidden until programming exists.
inline QLineEdit* MakeProgrammingSign(const QString& name, const QString& text, QWidget* parent) {
    auto* sign = new QLineEdit(text, parent);
    sign->setObjectName(name);
    sign->setReadOnly(true);
    sign->setAlignment(Qt::AlignCenter);
    sign->setFocusPolicy(Qt::NoFocus);
    sign->setFont(LetteringFont(12));
    QPalette palette = sign->palette();
    palette.setColor(QPalette::Text, QColor(0xFF, 0x00, 0x00));
    palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xC0));
    sign->setPalette(palette);
    sign->hide();
    return sign;
}

} // namespace kv::images
