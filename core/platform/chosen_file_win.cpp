/*
 * Opens the chosen file on Windows with one CreateFileW call and judges it by that handle alone:
 * whatever GetFileType does not call a disk file is refused as not regular, a folder is refused as
 * a folder, and the size comes from the same handle. readSome then serves readAtMost, whose loop
 * asks again whenever a read returns fewer bytes than it wanted.
 */
#include "core/platform/chosen_file.h"
#include "core/platform/platform_win.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace Platform {

namespace {

HANDLE Handle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

ChosenFile::ChosenFile(const std::filesystem::path &path)
{
    // Backup semantics let a folder open, so that it is refused as one. Others
    // may go on writing or renaming the file while it is read.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_refusal = Refusal::CannotOpen;
        m_errorText = SystemErrorText(GetLastError());
        return;
    }
    // Kept before the checks below, so the destructor closes the handle whichever refusal follows.
    m_handle = reinterpret_cast<std::intptr_t>(handle);

    // A pipe, a console or another device.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        m_refusal = Refusal::NotRegular;
        return;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    LARGE_INTEGER size = {};
    if (!GetFileInformationByHandle(handle, &info) || !GetFileSizeEx(handle, &size)) {
        m_refusal = Refusal::CannotOpen;
        m_errorText = SystemErrorText(GetLastError());
        return;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        m_refusal = Refusal::Folder;
        return;
    }
    m_refusal = Refusal::None;
    m_size = size.QuadPart;
}

ChosenFile::~ChosenFile()
{
    // The default -1 of m_handle is INVALID_HANDLE_VALUE, so a file that never opened is not
    // closed.
    if (Handle(m_handle) != INVALID_HANDLE_VALUE)
        CloseHandle(Handle(m_handle));
}

std::int64_t ChosenFile::readSome(char *data, std::int64_t size)
{
    if (m_refusal != Refusal::None)
        return -1;
    DWORD count = 0;
    // ReadFile takes a DWORD count, so a larger request is cut to MAXDWORD, and readAtMost's loop
    // asks for the rest.
    const auto wanted = static_cast<DWORD>(std::min<std::int64_t>(size, MAXDWORD));
    if (!ReadFile(Handle(m_handle), data, wanted, &count, nullptr)) {
        m_errorText = SystemErrorText(GetLastError());
        return -1;
    }
    return count;
}

} // namespace Platform
