/*
 * Writes a file either through QSaveFile, which renames a finished temporary file over the target,
 * or through a plain QFile opened on the target itself when the target was an existing non-regular
 * path at construction. That choice is fixed in the constructor, and open(), device(), commit()
 * and cancel() each route to the member it picked. m_error holds the reason for the last failure.
 */
#include "SaveFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

SaveFile::SaveFile(const QString& path) : m_inPlace(isSpecial(path)), m_save(path), m_plain(path) {}

bool SaveFile::isSpecial(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isFile();
}

bool SaveFile::open()
{
    QFileDevice& file = m_inPlace ? static_cast<QFileDevice&>(m_plain) : m_save;
    if (file.open(QIODevice::WriteOnly))
        return true;
    m_error = file.errorString();
    return false;
}

QIODevice* SaveFile::device()
{
    return m_inPlace ? static_cast<QIODevice*>(&m_plain) : &m_save;
}

bool SaveFile::isOpen() const
{
    return m_inPlace ? m_plain.isOpen() : m_save.isOpen();
}

bool SaveFile::commit()
{
    if (!m_inPlace) {
        if (m_save.commit())
            return true;
        m_error = m_save.errorString();
        return false;
    }
    // In place there is no temporary file to rename: a successful flush is the whole commit.
    const bool flushed = m_plain.flush();
    if (!flushed)
        m_error = m_plain.errorString();
    m_plain.close();
    return flushed;
}

void SaveFile::cancel()
{
    if (m_inPlace) {
        m_plain.close();
        return;
    }
    if (!m_save.isOpen())
        return;
    m_save.cancelWriting();
    // After cancelWriting(), commit() fails and removes the temporary file instead of renaming it
    // over the target.
    m_save.commit(); // removes the temporary file
}

QString SaveFile::errorString() const
{
    return m_error;
}

bool SaveFile::replace(const QString& temporary, const QString& target, QString& error)
{
    if (!isSpecial(target)) {
        // A symbolic link keeps pointing where it did: the file it names is replaced.
        const QFileInfo info(target);
        const QString path = info.isSymLink() ? info.symLinkTarget() : target;
        // std::rename replaces the target in one step. On failure, errno gives the reason and the
        // temporary file is removed.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0)
            return true;
        error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        return false;
    }
    QFile from(temporary);
    QFile to(target);
    bool ok = from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly);
    while (ok && !from.atEnd()) {
        // Copies in 1 MiB blocks. An empty block before the end counts as a failure, so the loop
        // cannot spin.
        const QByteArray block = from.read(1 << 20);
        ok = !block.isEmpty() && to.write(block) == block.size();
    }
    ok = ok && to.flush();
    if (!ok)
        error = from.error() != QFileDevice::NoError ? from.errorString() : to.errorString();
    from.close();
    QFile::remove(temporary);
    return ok;
}

bool saveWholeFile(const QString& path, QByteArrayView bytes, QString& error)
{
    SaveFile file(path);
    if (file.open() && file.device()->write(bytes.data(), bytes.size()) == bytes.size() && file.commit())
        return true;
    // A short write leaves m_error empty, so the device's own error text is used instead.
    error = file.errorString().isEmpty() ? file.device()->errorString() : file.errorString();
    file.cancel();
    return false;
}
