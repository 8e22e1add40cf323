/*
 * Checks that the device code is a steady 64-digit hex value derived from the machine id without
 * revealing it. The first test uses this computer's real id, the second feeds fixed ids to
 * detail::deviceCodeFor().
 */
#include "core/online/DeviceCode.h"
#include "platform/identity/MachineId.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRegularExpression>

namespace aurel {
namespace {

TEST(DeviceCode, TheComputerHasOneCodeThatNeverShowsItsMachineId)
{
    const QByteArray id = machineId();
    // Without an id there is no code to check, so the test is skipped, not failed.
    if (id.isEmpty())
        GTEST_SKIP() << "this system has no machine id";
    const QString code = deviceCode();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(code).hasMatch()) << code.toStdString();
    EXPECT_EQ(deviceCode(), code) << "the same code on every call, so on every run";
    EXPECT_FALSE(code.contains(QString::fromLatin1(id), Qt::CaseInsensitive)) << "the machine id is never sent";
    // Not the plain hash of the id either, which other programs may send as theirs.
    EXPECT_NE(code, QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex()));
}

TEST(DeviceCode, EveryMachineIdGivesItsOwnCodeAndNoIdGivesNone)
{
    // The two ids differ in their last digit only, so a code that ignored part of the id would
    // make them equal.
    const QString a = detail::deviceCodeFor("0123456789abcdef0123456789abcdef");
    const QString b = detail::deviceCodeFor("0123456789abcdef0123456789abcdee");
    EXPECT_EQ(a.size(), 64);
    EXPECT_NE(a, b);
    EXPECT_EQ(detail::deviceCodeFor("0123456789abcdef0123456789abcdef"), a);
    EXPECT_TRUE(detail::deviceCodeFor(QByteArray()).isEmpty()) << "no id: an empty code, not a made-up one";
}

} // namespace
} // namespace aurel
