#pragma once

namespace aurel::crash {

// The process's crash hooks. install() is the first call of the program, before any
// other object exists, so that a failure anywhere later is caught; flushPending() runs
// once, a few seconds after a normal start, to hand in what an earlier run left behind.
//
// This build captures no crashes: install() sets no handler and flushPending() has no
// record to send, so both return at once. Callers already call them at the places where
// capture and upload belong. Safe on the GUI thread; install() before QApplication.
void install();
void flushPending();

} // namespace aurel::crash
