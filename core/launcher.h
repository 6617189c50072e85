#pragma once

#include <QObject>

#include <memory>

class LauncherPrivate;

// Builds and wires the running program: the settings and the service
// configuration, the logging system, the overlay, the HTTP controller and the
// global hotkeys. It applies every published configuration, turns the
// settings dialog's buttons into publications, carries requests and replies,
// and on destruction shuts everything down in order.
class Launcher : public QObject
{
    Q_OBJECT

public:
    explicit Launcher(QObject *parent = nullptr);
    ~Launcher() override;

private:
    friend class TestLauncher;

    void initializeAppConfiguration();
    void initializeLoggingSystem();
    void createConnections();

    std::unique_ptr<LauncherPrivate> d;
};
