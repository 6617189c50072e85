#pragma once

#include "core/log/log_component.h"

#include <cstdio>

// Writes each record as one coloured line to standard output.
class ColorfulConsoleLogComponent : public ILogComponent
{
public:
    ColorfulConsoleLogComponent(QString name, std::shared_ptr<ILogFormatter> formatter);
    ~ColorfulConsoleLogComponent() override;

    bool initialize() override;
    bool write(const LogMessage &message) override;

    // Where the lines go; standard output unless a test says otherwise.
    void setStream(FILE *stream) { m_stream = stream; }

    // The ANSI select-graphic-rendition code of a level; 0 for none.
    static int colorCode(LogLevel level);

private:
    FILE *m_stream = stdout;
};

// True when the process has a usable standard output: descriptor 1 is open.
// (fileno(stdout) is always 1, whether or not anything is behind it.)
bool IsStandardOutputUsable();
