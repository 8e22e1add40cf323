#pragma once

// Running a test's answer on a pop-up menu or modal dialog so that a failed assertion
// inside it can never leave the test hanging in the pop-up's event loop.

#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace aurel::test {

// The fatal failures (failed ASSERTs) of the running test so far.
inline int fatalFailuresSoFar()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return 0;
    int n = 0;
    for (int i = 0; i < test->result()->total_part_count(); ++i)
        n += test->result()->GetTestPartResult(i).fatally_failed() ? 1 : 0;
    return n;
}

// Runs `step` on `popup`. An ASSERT that fails inside the step returns from it before
// it answered; the pop-up is then closed here (a dialog rejected, a menu closed), so
// the code that opened it goes on and the test ends with its failure instead of
// waiting for an answer that never comes.
template <class Step>
void runPopupStep(QWidget* popup, Step&& step)
{
    const int before = fatalFailuresSoFar();
    const QPointer<QWidget> opened(popup);
    step(popup);
    if (fatalFailuresSoFar() == before || !opened || !opened->isVisible())
        return;
    if (auto* dialog = qobject_cast<QDialog*>(opened.data()))
        dialog->done(QDialog::Rejected); // also a box without an escape button
    else
        opened->close();
}

} // namespace aurel::test
