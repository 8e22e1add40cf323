// The entry point of every test program: a Qt application object exists for the whole
// run (QApplication for the widget tests, QCoreApplication for the rest), so tests can
// use timers, processes and queued calls.

#include <gtest/gtest.h>

#ifdef AUREL_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
