/*
 * Turns blocks of NDI sound into stereo at the mixer's rate and queues them on a mixer source. A
 * frame enters through append(), which checks it, has prepareOutput() reuse or build the output,
 * converts the samples and writes them. A device notice or the output watch tears the output down,
 * and the next valid frame builds it again. Cue volume and fade level meet in applyNodeVolume(),
 * whether or not a source exists. After stop(), frames are refused until setPaused(false).
 */
#include "QRVNLiveEngine/NDI/NDIAudioPlayback.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/Audio/AudioMixerSource.hpp"
#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Audio/SoundServerConnection.hpp"
#include "QRVNLiveEngine/NDI/NDIError.hpp"


#include <algorithm>
#include <cmath>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace QRVNLiveEngine {

// The frame's rate and channels to the mixer's 48 kHz stereo.
struct NDIAudioPlayback::Converter {
    SwrContext* context = nullptr;
    std::vector<float> output;

    ~Converter() { swr_free(&context); }

    static std::unique_ptr<Converter> make(int sampleRate, int channels)
    {
        // Owning the context from the start means the early return below frees it through the
        // destructor; swr_free() accepts a null context.
        auto converter = std::make_unique<Converter>();
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout input{};
        av_channel_layout_default(&input, channels);
        int status = swr_alloc_set_opts2(&converter->context, &stereo, AV_SAMPLE_FMT_FLT, AudioMixerSource::sampleRate,
                                         &input, AV_SAMPLE_FMT_FLTP, sampleRate, 0, nullptr);
        if (status >= 0)
            status = swr_init(converter->context);
        av_channel_layout_uninit(&input);
        if (status < 0)
            return nullptr;
        return converter;
    }

    // Interleaved stereo frames in `output`; false when the converter fails.
    bool convert(const NDIAudioFrame& frame, int* frames)
    {
        // The samples are planar, so channel n starts n * samplesPerChannel floats in: with 480
        // samples per channel, channel 1 starts at 480. The frame must have passed isValid(), or
        // these pointers could run past the vector.
        std::vector<const uint8_t*> planes(std::size_t(frame.channels));
        for (int channel = 0; channel < frame.channels; ++channel)
            planes[std::size_t(channel)] = reinterpret_cast<const uint8_t*>(
                frame.samples.data() + std::size_t(channel) * std::size_t(frame.samplesPerChannel));
        // An upper bound that includes samples the resampler still holds from earlier frames, so
        // the count can differ from frame to frame.
        const int capacity = swr_get_out_samples(context, frame.samplesPerChannel);
        if (capacity < 0)
            return false;
        // Capacity counts frames, and each stereo frame takes two floats. The vector may end up
        // longer than what was converted, so callers must go by `frames`, not by its size.
        output.resize(std::size_t(capacity) * 2);
        auto* out = reinterpret_cast<uint8_t*>(output.data());
        const int converted = swr_convert(context, &out, capacity, planes.data(), frame.samplesPerChannel);
        if (converted < 0)
            return false;
        *frames = converted;
        return true;
    }
};

std::shared_ptr<NDIAudioPlayback> NDIAudioPlayback::make(std::optional<QString> deviceUID, double volume,
                                                         QRVNSupport::Executor& main,
                                                         std::shared_ptr<AudioOutputMixer> mixer)
{
    // The watch is set up after construction because weak_from_this() yields nothing until a
    // shared_ptr owns the object.
    auto playback = std::make_shared<NDIAudioPlayback>(std::move(deviceUID), volume, main, std::move(mixer));
    playback->watchDevices();
    return playback;
}

NDIAudioPlayback::NDIAudioPlayback(std::optional<QString> deviceUID, double volume, QRVNSupport::Executor& main,
                                   std::shared_ptr<AudioOutputMixer> mixer)
    : main_(main), mixer_(mixer ? std::move(mixer) : AudioOutputMixer::shared()), deviceUID_(std::move(deviceUID)),
      volume_(volume)
{
    // The fade level starts at 1, so the clamped volume is the whole gain; prepareOutput() hands
    // it to the source once there is one.
    nodeVolume_ = clampedVolume();
}

NDIAudioPlayback::~NDIAudioPlayback()
{
    if (fadeTimer_)
        main_.cancel(*fadeTimer_);
    if (outputWatch_)
        main_.cancel(*outputWatch_);
    if (source_)
        mixer_->removeSource(source_);
}

void NDIAudioPlayback::watchDevices()
{
    std::weak_ptr<NDIAudioPlayback> weak = weak_from_this();
    devices_ = SoundServerConnection::shared()->watchOutputs([weak] {
        if (auto playback = weak.lock())
            playback->configurationChanged();
    });
}

double NDIAudioPlayback::clampedVolume() const
{
    // Testing for finiteness first makes positive infinity silent instead of letting it clamp to
    // full level.
    if (!std::isfinite(volume_) || volume_ < 0)
        return 0;
    return std::min(volume_, 1.0);
}

void NDIAudioPlayback::applyNodeVolume()
{
    // With a volume of 0.8 and a fade level of 0.5 the gain is 0.4. It is kept even without a
    // source, so an output opened later starts at the right level.
    nodeVolume_ = clampedVolume() * fadeLevel_;
    if (source_)
        source_->setGain(float(nodeVolume_));
}

void NDIAudioPlayback::setVolume(double volume)
{
    volume_ = volume;
    applyNodeVolume();
}

void NDIAudioPlayback::setPaused(bool paused)
{
    paused_ = paused;
    if (paused) {
        // The queue is emptied before cancelFade() restores the full level, so sound left from a
        // fade is not raised back up.
        resetBudget();
        stopNode();
        cancelFade(true);
    } else {
        cancelFade(true);
        isStopped_ = false;
    }
}

double NDIAudioPlayback::queuedDuration() const
{
    return source_ ? double(source_->queuedFrames()) / AudioMixerSource::sampleRate : 0.0;
}

bool NDIAudioPlayback::isPlaying() const
{
    // nodePlaying_ tells that a frame was written since the last stopNode(), not that sound is
    // still queued, so a queue that runs dry does not clear it.
    return !paused_ && !isStopped_ && source_ && source_->isOutputAvailable() && nodePlaying_;
}

void NDIAudioPlayback::resetBudget()
{
    if (source_)
        source_->flush();
}

void NDIAudioPlayback::stopNode()
{
    if (source_)
        source_->flush();
    nodePlaying_ = false;
}

// The mixer notices a missing device on its own; the device notice may not reach us, so the
// output's state is looked at while it runs.
void NDIAudioPlayback::watchOutput()
{
    std::weak_ptr<NDIAudioPlayback> weak = weak_from_this();
    outputWatch_ = main_.schedule(QRVNSupport::duration(outputWatchSeconds), [weak] {
        auto playback = weak.lock();
        if (!playback)
            return;
        // This timer has fired, so its ID is dropped before stopOutput() could try to cancel it.
        // The watch is rearmed while the output is available; otherwise prepareOutput() starts a
        // new one with the next output.
        playback->outputWatch_.reset();
        if (playback->source_ && !playback->source_->isOutputAvailable())
            playback->configurationChanged();
        else if (playback->source_)
            playback->watchOutput();
    });
}

void NDIAudioPlayback::stopOutput()
{
    if (outputWatch_) {
        main_.cancel(*outputWatch_);
        outputWatch_.reset();
    }
    stopNode();
    if (source_) {
        mixer_->removeSource(source_);
        source_.reset();
    }
    // Clearing the converter also discards the samples it held back, and clearing format_ makes
    // prepareOutput() build everything anew. isStopped_ is left alone, so frames may reopen the
    // output.
    converter_.reset();
    format_.reset();
}

bool NDIAudioPlayback::deviceIsListed() const
{
    // An absent UID has to count as the system output here, since the other branch dereferences
    // it.
    return AudioDevices::isPresent(AudioDevices::isSystem(deviceUID_) ? AudioDevices::systemUID : *deviceUID_);
}

void NDIAudioPlayback::configurationChanged()
{
    resetBudget();
    stopOutput();
    if (deviceUID_ && !AudioDevices::isPresent(*deviceUID_))
        lastError_ = QStringLiteral("The selected NDI sound output disconnected. Reconnect it or choose another output.");
}

void NDIAudioPlayback::prepareOutput(int sampleRate, int channels)
{
    // The usual path for a running stream: same format, output available, nothing to rebuild.
    if (format_ && *format_ == std::pair{sampleRate, channels} && source_ && source_->isOutputAvailable())
        return;
    // The mixer could not open an output that is still listed; it retries on its own.
    if (source_ && !source_->isOutputAvailable() && deviceIsListed())
        throw NDIError::unavailable(QStringLiteral("The NDI sound output could not be opened."));
    resetBudget();
    stopOutput();
    if (!deviceIsListed()) {
        throw NDIError::unavailable(
            QStringLiteral("The selected NDI sound output is unavailable. Choose an available output."));
    }
    converter_ = Converter::make(sampleRate, channels);
    if (!converter_)
        throw NDIError::unavailable(QStringLiteral("This NDI audio format cannot use the selected output."));
    // The converter is made first, so a format it can't handle leaves no source in the mixer. The
    // gain is set before any sound is written, and the watch starts last, after stopOutput() has
    // cancelled the previous one.
    source_ = mixer_->addSource(deviceUID_);
    source_->setGain(float(nodeVolume_));
    format_ = std::pair{sampleRate, channels};
    watchOutput();
}

bool NDIAudioPlayback::append(const NDIAudioFrame& frame)
{
    if (paused_ || isStopped_)
        return false;
    if (!frame.isValid()) {
        lastError_ = QStringLiteral("The NDI source returned an invalid audio buffer.");
        ++droppedFrames_;
        return false;
    }
    const double duration = double(frame.samplesPerChannel) / double(frame.sampleRate);
    // Such a frame would not fit even in an empty queue: 14400 samples at 48 kHz last 0.3 s
    // against the 0.25 s limit. It is refused before the output is touched.
    if (duration > maxQueuedSeconds) {
        ++droppedFrames_;
        lastError_ = QStringLiteral("The NDI audio packet exceeds the live playback buffer.");
        return false;
    }
    // The output went away without a device notice reaching us first.
    if (source_ && format_ && !source_->isOutputAvailable() && !deviceIsListed())
        configurationChanged();
    try {
        prepareOutput(frame.sampleRate, frame.channels);
    } catch (const NDIError& error) {
        lastError_ = error.description();
        ++droppedFrames_;
        return false;
    }
    int frames = 0;
    if (!converter_->convert(frame, &frames)) {
        lastError_ = QStringLiteral("The NDI audio buffer could not be prepared.");
        return false;
    }
    // With 0.2 s queued, a 0.1 s frame would make 0.3 s, so the queue is flushed and this frame
    // starts it again. The frame then counts as accepted, while the dropped count rises by one for
    // the flush, however many frames were queued.
    if (duration + queuedDuration() > maxQueuedSeconds) {
        // Start again from this frame rather than letting the delay grow.
        resetBudget();
        stopNode();
        ++droppedFrames_;
    }
    source_->write(converter_->output.data(), std::size_t(frames));
    nodePlaying_ = true;
    ++acceptedFrames_;
    lastError_.reset();
    return true;
}

// Leaves the output running. stop() passes false because resetting the level would briefly raise
// the gain to full before it is set to 0.
void NDIAudioPlayback::cancelFade(bool resetLevel)
{
    if (fadeTimer_) {
        main_.cancel(*fadeTimer_);
        fadeTimer_.reset();
    }
    isFadingOut_ = false;
    if (resetLevel) {
        fadeLevel_ = 1;
        applyNodeVolume();
    }
}

void NDIAudioPlayback::fadeOutAndStop(double seconds)
{
    // When stopped or paused there is no sound to fade, so it stops at once. The negated test also
    // catches NaN.
    if (!(std::isfinite(seconds) && seconds > 0) || isStopped_ || paused_) {
        stop();
        return;
    }
    if (fadeTimer_) {
        main_.cancel(*fadeTimer_);
        fadeTimer_.reset();
    }
    isFadingOut_ = true;
    // A fade begun during another one continues from the level reached, so the sound does not jump
    // back up.
    const double startLevel = fadeLevel_;
    const QRVNSupport::MonotonicTime start = main_.clock().now();
    std::weak_ptr<NDIAudioPlayback> weak = weak_from_this();
    // Even the first step goes through the executor, so stop() is not run inside this call when a
    // fade is started.
    fadeTimer_ = main_.schedule(QRVNSupport::Duration(0), [weak, startLevel, start, seconds] {
        if (auto playback = weak.lock())
            playback->fadeStep(startLevel, start, seconds);
    });
}

void NDIAudioPlayback::fadeStep(double startLevel, QRVNSupport::MonotonicTime start, double seconds)
{
    fadeTimer_.reset();
    // The level follows the clock, not a count of steps, so late timers do not lengthen the fade.
    // From 0.8 over 2 s, 0.5 s in gives 0.8 * 0.75 = 0.6.
    const double elapsed = std::max(0.0, QRVNSupport::seconds(main_.clock().now() - start));
    if (elapsed >= seconds) {
        stop();
        return;
    }
    fadeLevel_ = startLevel * std::max(0.0, 1.0 - elapsed / seconds);
    applyNodeVolume();
    std::weak_ptr<NDIAudioPlayback> weak = weak_from_this();
    fadeTimer_ = main_.schedule(QRVNSupport::duration(fadeStepSeconds), [weak, startLevel, start, seconds] {
        if (auto playback = weak.lock())
            playback->fadeStep(startLevel, start, seconds);
    });
}

void NDIAudioPlayback::stop()
{
    cancelFade(false);
    // append() now refuses frames, which keeps a source that goes on delivering from reopening the
    // output. The fade level stays 0 until setPaused() resets it.
    isStopped_ = true;
    fadeLevel_ = 0;
    applyNodeVolume();
    resetBudget();
    stopOutput();
}

void NDIAudioPlayback::setDevice(std::optional<QString> deviceUID)
{
    // Choosing the same output again must not interrupt the sound.
    if (deviceUID == deviceUID_)
        return;
    resetBudget();
    stopOutput();
    deviceUID_ = std::move(deviceUID);
    // The old message may concern the previous output. A stopped playback stays stopped; changing
    // the output does not resume it.
    lastError_.reset();
}

} // namespace QRVNLiveEngine
