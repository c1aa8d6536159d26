// Clean-up of old log folders and the banner that opens every start's output.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "logging/log.h"
#include "logging/log_pipeline.h"
#include "logging/log_settings.h"
#include "logging/version.h"

namespace qora {

namespace {

constexpr int kKeptLogFolders = 10;
const char kLogFolderTag[] = "qora_sdk_";
const char kBannerRule[] =
    "===================================================";

// A link is removed as a link: following it would empty a folder that is not
// a log folder at all (removeRecursively lists the target's contents when
// given a link). The entry is looked at again here, not taken from the
// listing, so that a folder replaced by a link since then is not followed.
void RemoveLogFolder(const QString& path) {
  const QFileInfo entry(path);
  if (entry.isSymLink() || entry.isJunction()) {
    // On Windows a link to a folder is removed as a folder; rmdir removes the
    // link itself and never touches what it points to.
    if (!QFile::remove(path)) QDir().rmdir(path);
    return;
  }
  QDir(path).removeRecursively();
}

}  // namespace

void PrepareLogDirectory() {
  const QDir log_dir(LogSettings::Instance().GetLogDir());

  QStringList candidates;
  const QFileInfoList entries =
      log_dir.entryInfoList(QDir::Dirs, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& entry : entries) {
    const QString name = entry.fileName();
    if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
    if (!name.contains(QLatin1String(kLogFolderTag), Qt::CaseSensitive)) {
      continue;
    }
    candidates.append(entry.absoluteFilePath());
  }

  // The list is in ascending name order, so the oldest dated folders come
  // first; failures are left as they are and the next folder is tried.
  const int surplus = candidates.size() - kKeptLogFolders;
  for (int i = 0; i < surplus; ++i) RemoveLogFolder(candidates.at(i));

  QORA_LOG_INFO() << kBannerRule;
  QORA_LOG_INFO() << "[Product] QORA SDK";
  QORA_LOG_INFO() << "[Version]" << kSdkVersion << "." << kSdkBuildNumber;
  QORA_LOG_INFO() << kBannerRule;
}

}  // namespace qora
