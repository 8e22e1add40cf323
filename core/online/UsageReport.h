#pragma once

#include <QString>
#include <QUrl>

namespace aurel::usage {

// The start-up report: GET of base + "/stats/api/stats?device=<code>&platform=desktop
// &ver=<kProgramVersion>". The code goes in as it is (a device code is hexadecimal digits), the
// address is parsed tolerantly. Invalid (nothing is sent) for an empty code or a base
// that is not an http or https address.
QUrl reportUrl(const QString& base, const QString& deviceCode);

// Tells the statistics service ("statsBase") that the program started, with this
// computer's device code. The answer is read and thrown away; a failure shows nothing.
// True when a request went out (a base is set and the machine has a device code). Once
// per run, from the main window, on the GUI thread.
bool heartbeatReport();

} // namespace aurel::usage
