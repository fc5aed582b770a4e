#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNLiveModel/Package/ShowSession.hpp"

#include <algorithm>
#include <system_error>

namespace QRVNLive {

namespace {

bool isShowPackageFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error) &&
           std::filesystem::is_regular_file(path / QRVNLiveModel::ShowPackage::documentName, error);
}

} // namespace

void AppModel::save() {
    if (!show_ || !package_) {
        return;
    }
    if (isScratch()) {
        saveAs();
        return;
    }
    finishRename();
    runPendingEdit();
    // A save holds every slide edit made so far, drawn.
    slideDrawing_->finish();
    cancelAutosave();
    try {
        saveInPlace();
    } catch (const std::exception& error) {
        saveFailed(std::string("Couldn't save: ") + error.what());
        return;
    }
    setDirty(false);
    setLastSaved(services_.wallClock.now());
}

AppModel::ShowPackage AppModel::copyPackage(const ShowPackage& from, const std::filesystem::path& to, const Show& show) {
    QRVNLiveModel::ShowSession session(*defaults_);
    const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    std::error_code error;
    const auto absolute = std::filesystem::absolute(folder, error);
    session.copyStarted(error ? folder : absolute);
    try {
        auto copy = from.saveCopy(to, show);
        session.copyEnded();
        return copy;
    } catch (...) {
        session.copyEnded();
        throw;
    }
}

bool AppModel::isScratch() const { return !package_ || package_->isScratch(); }

void AppModel::saveAs() {
    if (!show_ || !package_) {
        return;
    }
    if (isImporting_) {
        setStatus(SaveAsError::importInProgress().what());
        return;
    }
    const auto folder = isScratch() ? ShowPackage::showsFolder() : package_->url.parent_path();
    const auto name = show_->title + "." + std::string(ShowPackage::fileExtension);
    const auto showID = show_->id;
    const auto packageURL = package_->url;
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.panels->chooseSaveDestination(folder, name, [weak, showID, packageURL](std::optional<std::filesystem::path> to) {
        auto model = weak.lock();
        // The panel did not hold the model: another show may be open by now.
        if (!model || !to || !model->show_ || model->show_->id != showID || !model->package_ ||
            model->package_->url != packageURL) {
            return;
        }
        try {
            model->saveAs(*to);
        } catch (const std::exception& error) {
            model->setStatus(std::string("Couldn't save: ") + error.what());
        }
    });
}

void AppModel::saveAs(const std::filesystem::path& to) {
    if (!show_ || !package_) {
        return;
    }
    if (isImporting_) {
        throw SaveAsError::importInProgress();
    }
    std::error_code error;
    const bool ontoItself = std::filesystem::equivalent(to, package_->url, error);
    if (!ontoItself && std::filesystem::exists(std::filesystem::symlink_status(to, error)) && !isShowPackageFolder(to)) {
        throw AppModelError("That place already holds something that isn't a Quorvane show.");
    }
    finishRename();
    runPendingEdit();
    // A save holds every slide edit made so far, drawn.
    slideDrawing_->finish();
    const bool wasScratch = package_->isScratch();
    // Copying beside a save that hangs would hang this thread too.
    if (!finishSaves()) {
        throw AppModelError(saveUnfinishedSentence);
    }
    auto copy = copyPackage(*package_, to, *show_);
    if (wasScratch && !ontoItself) {
        std::filesystem::remove_all(package_->url, error);
    }
    setPackage(copy);
    if (engine_) {
        engine_->replacePackage(*package_);
    }
    QRVNLiveModel::ShowSession(*defaults_).opened(package_->url);
    cancelAutosave();
    setDirty(false);
    setLastSaved(services_.wallClock.now());
    remember(to);
    const auto name = to.stem().string();
    if (show_->title == "Untitled show" && !history_.isLocked) {
        edit(ShowEdit::setTitle(name, show_->subtitle));
    }
    setStatus("Saved as " + name);
}

std::vector<UnsavedShow> AppModel::unsavedShows() const {
    const auto folder = ShowPackage::unsavedShowsFolder();
    std::error_code error;
    std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>> entries;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (path.extension() != "." + std::string(ShowPackage::fileExtension)) {
            continue;
        }
        std::error_code timeError;
        auto time = std::filesystem::last_write_time(path, timeError);
        entries.emplace_back(path, timeError ? std::filesystem::file_time_type::min() : time);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (entries.size() > 4) {
        entries.resize(4);
    }
    std::vector<UnsavedShow> shows;
    for (const auto& [path, time] : entries) {
        if (package_ && std::filesystem::equivalent(path, package_->url, error)) {
            continue;
        }
        try {
            shows.push_back({path, ShowPackage(path).open().title});
        } catch (const std::exception&) {
        }
    }
    return shows;
}

} // namespace QRVNLive
