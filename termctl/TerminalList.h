#pragma once

#include "TerminalListFile.h"

#include <QString>

// The terminal list as the commands over a whole list (collect, check,
// set-time) take it: the terminal-list file (TerminalListFile, with its size
// limits), refused as a whole when it names no terminal at all or names one
// terminal twice (the same IP address and port, or the same serial port and
// machine number), so that nothing is read from any terminal before the
// list is right.
namespace TerminalList {

// false with a message naming the file (and the lines) when the list cannot be used.
bool load(const QString& path, TerminalListFile::Contents& list, QString& error);

} // namespace TerminalList
