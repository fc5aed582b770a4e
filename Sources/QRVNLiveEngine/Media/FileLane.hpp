#pragma once

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <filesystem>

namespace QRVNLiveEngine {

// The lane of a worker's job about `file` (SerialQueue::StuckWork::givenUp): the show package that
// holds it, else its folder, read from the path, and the disk the file lies on (fileDisk, which
// never looks inside a share). A show whose share stopped answering then holds only its own lane,
// never another show's work, and a media folder mounted from a dead share holds none of the rest
// of its show.
inline QRVNSupport::SerialQueue::Lane fileLane(const std::filesystem::path& file) {
    const std::string suffix = "." + std::string(QRVNLiveModel::ShowPackage::fileExtension);
    const std::string disk = '\n' + std::to_string(QRVNSupport::fileDisk(file).device);
    for (std::filesystem::path folder = file.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path()) {
        if (folder.filename().string().ends_with(suffix)) {
            return QRVNSupport::SerialQueue::laneOf(folder.string() + disk);
        }
    }
    return QRVNSupport::SerialQueue::laneOf(file.parent_path().string() + disk);
}

} // namespace QRVNLiveEngine
