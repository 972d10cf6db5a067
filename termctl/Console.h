#pragma once

#include <QTextStream>

// termctl's standard output and error as text streams: one of each for the
// whole program, so that what its commands write stays in order.
inline QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

inline QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}
