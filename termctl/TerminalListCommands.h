#pragma once

#include <QStringList>

// Looking after a whole terminal list (the file "collect" reads):
//
// termctl check --terminals FILE [--tolerance SECONDS]
//   One line per terminal on standard output: reachable or not, kind,
//   serial number, clock offset from this host, users, records stored and
//   how full the record store is, the last record's time. Exit status 0 when
//   every terminal answered with its clock within the tolerance (default 60
//   s), 2 when one did not, 1 when the list cannot be used.
//
// termctl set-time --terminals FILE
//   Sets every terminal's clock to this host's and reads it back, one line
//   per terminal. Exit status 0, 2 when a terminal failed, 1 for the list.
int runCheck(const QStringList& arguments);
int runSetTimeList(const QStringList& arguments);
