/*
 * Stores and loads single doubles under one INI group of a settings file. Writes go through
 * editSettingsFile, so the file is replaced whole, and reads go through a plain QSettings.
 */
#include "svr/quillon/settings/kernel_values.h"

#include <QSettings>

#include "svr/quillon/settings/settings_edit.h"

namespace {
const char* kGroup = "Scara_Framework";
}  // namespace

bool storeKernelValue(const QString& path, const char* key, double value) {
  return editSettingsFile(path, [&](QSettings& file) {
    file.beginGroup(kGroup);
    file.setValue(key, value);
    file.endGroup();
  });
}

double loadKernelValue(const QString& path, const char* key) {
  QSettings file(path, QSettings::IniFormat);
  file.beginGroup(kGroup);
  const double value = file.value(key, 0.0).toDouble();
  file.endGroup();
  return value;
}
