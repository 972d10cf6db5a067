// A host of the installed framework component: keeps a setting in its
// settings file, grows a table in an SQLite database with the schema helpers
// and loads the parameter tables, then says what it found. Exits 0 when every
// step worked, 1 otherwise.
//
//   standalonehost [FOLDER]    (a temporary folder when none is given)

#include <THV.h>
#include <THalvern.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <exception>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QTemporaryDir temporary;
    const QString folder = app.arguments().size() > 1 ? app.arguments().at(1) : temporary.path();
    if (!QDir().mkpath(folder)) {
        err << "standalonehost: cannot make " << folder << "\n";
        return 1;
    }

    // The component works only on a settings file that exists.
    const QString settingsPath = QDir(folder).filePath(QStringLiteral("host.ini"));
    QFile settings(settingsPath);
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Append)) {
        err << "standalonehost: cannot create " << settingsPath << ": " << settings.errorString() << "\n";
        return 1;
    }
    settings.close();

    QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    connection.setDatabaseName(QDir(folder).filePath(QStringLiteral("host.db")));
    if (!connection.open()) {
        err << "standalonehost: cannot open the database: " << connection.lastError().text() << "\n";
        return 1;
    }

    THalvern component(nullptr, {});
    component.setIni_IniFilePath(settingsPath);
    component.setSys_AdoConnection(&connection);
    component.setSys_DatabaseClass(QStringLiteral("access"));
    try {
        // A key not yet written reads as -1.
        const int before = component.hv_INI_ReadInteger(QStringLiteral("HOST"), QStringLiteral("Runs"));
        component.hv_INI_WriteInteger(QStringLiteral("HOST"), QStringLiteral("Runs"),
                                      std::max(before, 0) + 1);
        const int runs = component.hv_INI_ReadInteger(QStringLiteral("HOST"), QStringLiteral("Runs"));

        const int created = component.hv_DB_CreateTable(QStringLiteral("来访登记"), true);
        const int added = component.hv_DB_AddField(QStringLiteral("来访登记"), QStringLiteral("姓名"),
                                                   QString(), SchemaHelpers::TextType, 20, QString());
        if (!component.hv_DB_FieldExists(QStringLiteral("来访登记"), QStringLiteral("姓名"))) {
            err << "standalonehost: the column 姓名 was not added (create " << created << ", add " << added
                << ")\n";
            return 1;
        }
        component.hv_Sys_GetDefineParam();

        out << "component: " << component.metaObject()->className() << "\n"
            << "runs recorded in the settings file: " << runs << "\n"
            << "database kind: " << component.hv()->databaseKind() << "\n"
            << "table 来访登记 with column 姓名: yes\n";
    } catch (const std::exception& error) {
        err << "standalonehost: " << QString::fromUtf8(error.what()) << "\n";
        return 1;
    }
    return 0;
}
