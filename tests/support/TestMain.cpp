// The main() of every test program that does not bring its own: a QApplication on the offscreen
// platform, then GoogleTest.
#include "support/TestStore.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    kalvo::test::TestStore::announce();
    return RUN_ALL_TESTS();
}
