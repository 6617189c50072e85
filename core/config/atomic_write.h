#pragma once

#include <QByteArrayView>
#include <QIODevice>
#include <QString>

// Replaces the file at `path` with `data` in one step: the bytes go to a
// temporary file beside it, which is renamed over the old file only once every
// byte has been written, so a full disk leaves the previous file whole. Missing
// folders are created owner-only, and the file is owner-only after every write,
// whatever mode an older file had. `extraFlags` are added to the write-only
// open mode.
// False, after a log line naming the file, on any failure; `errorString` then
// holds the system's reason ("No space left on device").
bool WriteFileAtomically(const QString &path, QByteArrayView data, QIODevice::OpenMode extraFlags = {},
                         QString *errorString = nullptr);
