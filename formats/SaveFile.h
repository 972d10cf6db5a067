#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QSaveFile>
#include <QString>

// Saving a file the way users expect: the bytes go to a temporary file beside
// the target, which replaces the target only when everything is written, so a
// failed or cancelled write leaves an existing file as it was. A target that
// exists and is no regular file (/dev/null, a named pipe, a terminal) is
// written in place instead: replacing it would leave a regular file where the
// device was, and run as root, `--out /dev/null` would turn /dev/null itself
// into a file.
class SaveFile {
public:
    explicit SaveFile(const QString& path);

    bool open();
    QIODevice* device();
    bool isOpen() const;
    // Writes through and puts the file in place; false with errorString().
    bool commit();
    void cancel();
    QString errorString() const;

    // Whether the path names something that exists and is no regular file.
    static bool isSpecial(const QString& path);
    // Puts a finished temporary file in the place of target by the same rule
    // (renamed over a regular file or a missing one, copied into anything
    // else); the temporary file is gone afterwards.
    static bool replace(const QString& temporary, const QString& target, QString& error);

private:
    bool m_inPlace;
    QSaveFile m_save;
    QFile m_plain;
    QString m_error;
};

// Writes bytes to a file by the rules above; false with the reason in error.
bool saveWholeFile(const QString& path, QByteArrayView bytes, QString& error);
