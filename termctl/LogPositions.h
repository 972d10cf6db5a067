#pragma once

#include <QHash>
#include <QString>

// Where the collector got to in each terminal's attendance log, kept between
// runs in a small JSON file keyed by the terminal's identity (its serial
// number): {"<serial>": {"log": "<log identity, hex>", "position": N, "tail": T}}. A
// position counts the records of that log already taken; the terminal says
// when its log is another one (cleared since, another terminal), and the
// collector then reads it whole. The file is written atomically, and only
// once everything a run read has been stored.
class LogPositions {
public:
    struct Position {
        quint64 log = 0; // 0: none kept
        quint32 position = 0;
        // How many records before position share the time of the last one:
        // the next run reads them again to number identical records right.
        quint32 tail = 0;
    };

    // A missing file is an empty set; an unreadable or malformed one an error.
    bool load(const QString& path, QString& error);
    bool save(QString& error) const;

    Position find(const QString& terminal) const { return m_positions.value(terminal); }
    void set(const QString& terminal, Position position) { m_positions.insert(terminal, position); }
    QString path() const { return m_path; }

private:
    QString m_path;
    QHash<QString, Position> m_positions;
};
