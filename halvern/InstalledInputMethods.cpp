/*
 * Collects the display names that IBus and Fcitx declare in files under data folders. Each folder
 * is listed for matching files, and each file is read whole up to a size cap. The parser for the
 * file's framework then appends to one shared list, and duplicates are dropped at the end, each
 * name keeping its first place.
 */
#include "InstalledInputMethods.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

namespace {

// Declaration files are a few kilobytes; anything far larger is not one.
constexpr qint64 MaxDeclarationBytes = 1024 * 1024;

QByteArray readDeclaration(const QString& path) {
    QFile file(path);
    // An unreadable or oversized file yields empty data, which both parsers treat as declaring
    // nothing.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxDeclarationBytes)
        return {};
    return file.readAll();
}

void addIbusEngines(const QString& path, QStringList& names) {
    QXmlStreamReader xml(readDeclaration(path));
    QString name;
    QString longName;
    // Name and long name are reset at each <engine>, so one engine's values never carry into the
    // next; name elements outside an engine are ignored.
    bool inEngine = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"engine") {
                inEngine = true;
                name.clear();
                longName.clear();
            } else if (inEngine && xml.name() == u"name") {
                name = xml.readElementText().trimmed();
            } else if (inEngine && xml.name() == u"longname") {
                longName = xml.readElementText().trimmed();
            }
        } else if (xml.isEndElement() && xml.name() == u"engine") {
            inEngine = false;
            // An engine with neither a long name nor a name adds nothing.
            const QString shown = longName.isEmpty() ? name : longName;
            if (!shown.isEmpty())
                names << shown;
        }
    }
}

void addFcitxInputMethod(const QString& path, QStringList& names) {
    const QStringList lines = QString::fromUtf8(readDeclaration(path)).split(u'\n');
    bool inInputMethod = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // Every section header resets the state, so a Name is taken only inside [InputMethod].
            inInputMethod = line == u"[InputMethod]";
        } else if (inInputMethod && line.startsWith(u"Name")) {
            const qsizetype equals = line.indexOf(u'=');
            // The key before '=' must be exactly Name, so localized keys such as "Name[de]=…" are
            // passed over.
            if (equals > 0 && line.first(equals).trimmed() == u"Name") {
                const QString name = line.sliced(equals + 1).trimmed();
                if (!name.isEmpty())
                    names << name;
                // Only the first Name in a file is used.
                return;
            }
        }
    }
}

QStringList filesIn(const QString& folder, const QString& pattern) {
    const QDir dir(folder);
    QStringList paths;
    // Takes readable regular files only, sorted by name; a missing folder gives no paths.
    for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Readable, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

} // namespace

QStringList installedInputMethodsIn(const QStringList& dataFolders) {
    QStringList names;
    for (const QString& folder : dataFolders) {
        for (const QString& path :
             filesIn(folder + QStringLiteral("/ibus/component"), QStringLiteral("*.xml")))
            addIbusEngines(path, names);
    }
    // The IBus names from all folders come first; then, folder by folder, Fcitx 5 comes before
    // Fcitx 4.
    for (const QString& folder : dataFolders) {
        for (const QString& path :
             filesIn(folder + QStringLiteral("/fcitx5/inputmethod"), QStringLiteral("*.conf")))
            addFcitxInputMethod(path, names);
        for (const QString& path :
             filesIn(folder + QStringLiteral("/fcitx/inputmethod"), QStringLiteral("*.conf")))
            addFcitxInputMethod(path, names);
    }
    // removeDuplicates keeps the first occurrence, so the order above decides each name's
    // position.
    names.removeDuplicates();
    return names;
}
