#pragma once

// Marks of the start-up for the start-up benchmark (bench/bench_startup.cpp). With
// KIVO_BENCH_MARK=1 in the environment, reach("home-painted") prints the line
// "kivo-mark home-painted <ms>" to the standard error, <ms> being the milliseconds since the
// process started, the first time each mark is reached. Without it nothing is printed.
class QWidget;

namespace StartupMark {

bool enabled();
// `name` is one word; a mark reached again prints nothing.
void reach(const char *name);
// Reaches `name` when `widget`'s first paint begins (nothing is watched while marks are off).
void reachOnFirstPaint(QWidget *widget, const char *name);

} // namespace StartupMark
