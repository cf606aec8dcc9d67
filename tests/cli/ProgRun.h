#pragma once

#include <QString>

#include <gtest/gtest.h>

// One run of kv5510-prog as a test saw it.
struct ProgRun {
    int code = -1;
    QString out;
    QString err;
};

// The exit code, with both outputs shown when it is not the one expected.
#define EXPECT_RUN(run, expectedCode)                                                                                  \
    EXPECT_EQ((run).code, expectedCode) << "stdout:\n"                                                                 \
                                        << (run).out.toStdString() << "stderr:\n"                                      \
                                        << (run).err.toStdString()
