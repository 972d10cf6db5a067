/*
 * Loads and saves the per-terminal log positions as one JSON object whose keys are terminal
 * identities. `load` remembers the path, empties the set and fills it from the file, rejecting the
 * whole file if any entry is malformed. `save` writes every kept entry back to that same path
 * through `saveWholeFile`, so `load` must run first to set the path.
 */
#include "LogPositions.h"

#include "SaveFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

bool LogPositions::load(const QString& path, QString& error)
{
    // The path is kept before the existence check, so a later save creates the file when none
    // exists yet.
    m_path = path;
    m_positions.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the positions file %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isObject()) {
        error = QStringLiteral("positions file %1 is not one this program wrote: %2").arg(path, parse.errorString());
        return false;
    }
    const QJsonObject all = doc.object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        bool ok = false;
        Position p;
        // The log identity is read as hex: "ff" gives 255. A missing or non-hex value leaves ok
        // false and makes the entry malformed.
        p.log = o.value(QLatin1String("log")).toString().toULongLong(&ok, 16);
        const double position = o.value(QLatin1String("position")).toDouble(-1);
        const double tail = o.value(QLatin1String("tail")).toDouble(0);
        // A missing position defaults to -1 and so is rejected. A fraction fails the round trip:
        // 12.5 becomes quint32 12, and 12.0 differs from 12.5. A tail above position is also
        // rejected.
        if (!ok || position < 0 || position > 4294967295.0 || position != double(quint32(position)) || tail < 0 ||
            tail > position || tail != double(quint32(tail))) {
            error = QStringLiteral("positions file %1: the entry of terminal \"%2\" is malformed").arg(path, it.key());
            return false;
        }
        p.position = quint32(position);
        p.tail = quint32(tail);
        m_positions.insert(it.key(), p);
    }
    return true;
}

bool LogPositions::save(QString& error) const
{
    QJsonObject all;
    for (auto it = m_positions.begin(); it != m_positions.end(); ++it)
        all.insert(it.key(), QJsonObject{{QStringLiteral("log"), QString::number(it.value().log, 16)},
                                         {QStringLiteral("position"), double(it.value().position)},
                                         {QStringLiteral("tail"), double(it.value().tail)}});
    QString why;
    if (!saveWholeFile(m_path, QJsonDocument(all).toJson(), why)) {
        error = QStringLiteral("cannot write the positions file %1: %2").arg(m_path, why);
        return false;
    }
    return true;
}
