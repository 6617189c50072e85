#pragma once

#include "core/config/app_config.h"
#include "core/platform/fake_platform.h"
#include "core/platform/platform.h"
#include "tests/support/memory_sink.h"

#include <QTemporaryDir>

// What the settings dialog's tests stand on: the fake platform in place,
// warnings and errors captured in m_log, and a temporary folder for the
// settings file. A test class derives from it, calls startFixture() from
// initTestCase() and stopFixture() from cleanupTestCase().
class SettingsFixture
{
protected:
    SettingsFixture() = default;
    explicit SettingsFixture(const QString &folderPattern)
        : m_dir(folderPattern)
    {
    }

    bool startFixture()
    {
        if (!m_dir.isValid())
            return false;
        Platform::SetCurrent(&m_platform);
        m_log.setLevel(LogLevel_Warning);
        return StartCapturingLog(m_log);
    }
    void stopFixture() { LogManager::instance().shutdown(); }

    // The default settings, to be saved in the fixture's folder.
    AppConfig::ConfigPtr config() const
    {
        return AppConfig::CreateDefaultConfig(m_dir.filePath(QStringLiteral("settings.toml")),
                                              AppConfig::LoadMode_DefaultPerKey);
    }

    Platform::FakePlatform m_platform;
    MemorySink m_log;
    QTemporaryDir m_dir;
};
