#pragma once

#include <functional>

#include <QSettings>
#include <QString>

// Changes the INI settings file at path as a whole: `edit` works on a copy of
// the file in the same folder, which replaces the file by a rename only when
// all of it was written and flushed. A crash or a full disk leaves the old
// file whole, and a change that was not written is in no settings object of
// this process (Qt keeps unwritten changes of a file for the next reader).
// False when the file was not replaced, or when path is no regular file (or a
// link to one inside the project).
bool editSettingsFile(const QString& path, const std::function<void(QSettings&)>& edit);
