/*
 * Answers the host questions from the running process: input methods from the generic data
 * locations, the primary screen, the application path and the local clock.
 */
#include "PlatformHostSystem.h"

#include "InstalledInputMethods.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

QStringList PlatformHostSystem::installedInputMethods() const {
    return installedInputMethodsIn(QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation));
}

QSize PlatformHostSystem::screenSize() const {
    // Without a GUI application (a console host) there is no screen to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The size is also empty when the application has no primary screen.
    return screen ? screen->geometry().size() : QSize();
}

QString PlatformHostSystem::executablePath() const {
    return QCoreApplication::applicationFilePath();
}

QDateTime PlatformHostSystem::now() const {
    return QDateTime::currentDateTime();
}
