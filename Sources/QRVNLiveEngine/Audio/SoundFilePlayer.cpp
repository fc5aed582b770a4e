/*
 * Plays the sound of a media file through a mixer source, with loops, fades, meters and a primed
 * start. The caller's methods keep the clock and the settings; one decode thread reads the file
 * and normally writes the source. They meet in Shared: a change of play state goes out as a
 * Command with a new generation number, and the decode thread then drops what it queued and starts
 * again from the command's position. prepare() has the first buffers decoded ahead, and play()
 * writes them itself if nothing changed since. After that the decode thread follows the clock, a
 * short lead ahead of it.
 */
#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"

#include "QRVNLiveEngine/Audio/AudioMixerSource.hpp"
#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Media/FFmpegDeleters.hpp"
#include "QRVNLiveEngine/Media/MediaFile.hpp"
#include "QRVNSupport/FileReason.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

namespace QRVNLiveEngine {

namespace {

// Frames per second of the sound given to the mixer, used throughout to turn seconds into frames:
// 0.01 s is 480 frames at 48 kHz.
constexpr double rate = AudioMixerSource::sampleRate;

// The clock's time source when the options bring none. It is monotonic, so a change of the
// system's date or time can't make the play position jump.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Keeps an absent UID absent instead of making it an empty string, since the mixer reads absence
// as the default output.
std::optional<QString> deviceName(const std::optional<std::string>& uid)
{
    if (!uid)
        return std::nullopt;
    return QString::fromStdString(*uid);
}

} // namespace

// The decode thread's FFmpeg state: reads the sound stream and gives 48 kHz stereo float. It
// owns the file, which closes with it on the decode thread.
class SoundDecoder {
public:
    // The file must have a sound stream: the index is used unchecked on the stream table, so the
    // player tests for audioStream below 0 before it makes a decoder.
    SoundDecoder(std::unique_ptr<MediaFile> file, std::function<void()> beforeRead)
        : owned_(std::move(file))
        , file_(*owned_)
        , stream_(file_.inspection().audioStream)
        , beforeRead_(std::move(beforeRead))
    {
    }

    // Must succeed before seek() or decode(), which use the codec without a null check. On false
    // the player's constructor throws and the decoder goes with it.
    bool open()
    {
        const AVStream* st = file_.context()->streams[stream_];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (codec == nullptr)
            return false;
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_ || avcodec_parameters_to_context(codec_.get(), st->codecpar) < 0)
            return false;
        // Tells the codec in which unit packet times are counted; set before the codec opens.
        codec_->pkt_timebase = st->time_base;
        // The frame and packet were allocated by their member initialisers, so a failed allocation
        // shows up here as a failed open.
        return avcodec_open2(codec_.get(), codec, nullptr) >= 0 && frame_ && packet_;
    }

    // Moves to a time counted from the start of the sound, and clears what belongs to the old
    // position: the codec's buffered frames, the resampler's leftovers and the drained state after
    // an earlier end of file.
    void seek(double fileSeconds)
    {
        const AVStream* st = file_.context()->streams[stream_];
        // Stream timestamps need not begin at zero, so the file's start is added here and taken
        // off again in convert(). With a start of 0.5 s and a time base of 1/1000, seeking to 2 s
        // asks for timestamp 2500.
        const double seconds = fileSeconds + file_.inspection().startSeconds;
        const auto timestamp = static_cast<std::int64_t>(seconds / av_q2d(st->time_base));
        // Backward lands at or before the wanted time, so the beginning of the wanted sound isn't
        // missed; trimBefore_ then cuts what comes too early.
        av_seek_frame(file_.context(), stream_, timestamp, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec_.get());
        swr_.reset();
        drained_ = false;
        // Stands in for the start time of a frame that carries no timestamp.
        next_ = fileSeconds;
        trimBefore_ = fileSeconds;
    }

    // Appends the next decoded sound before `out` to `samples`; false at the end of the file or
    // at `out`.
    bool decode(std::vector<float>& samples, double out)
    {
        for (;;) {
            // Frames the codec already holds are taken before another packet is read, since one
            // packet can give several frames or none.
            int status = avcodec_receive_frame(codec_.get(), frame_.get());
            if (status >= 0) {
                const bool more = convert(samples, out);
                av_frame_unref(frame_.get());
                if (!more)
                    return false;
                // A frame can convert to nothing, such as one trimmed away whole, so the loop goes
                // on until there is sound to hand back.
                if (!samples.empty())
                    return true;
                continue;
            }
            // EAGAIN means the codec wants another packet. Any other error, including the end
            // after draining, ends the sound here.
            if (status != AVERROR(EAGAIN) || drained_)
                return false;
            if (beforeRead_)
                beforeRead_();
            status = av_read_frame(file_.context(), packet_.get());
            // A failed read counts as the end of the file. The null packet puts the codec in drain
            // mode, so the frames it still holds come out before decode() returns false.
            if (status < 0) {
                drained_ = true;
                avcodec_send_packet(codec_.get(), nullptr);
                continue;
            }
            // Packets of other streams, such as video, are read past and dropped.
            if (packet_->stream_index == stream_)
                avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
    }

private:
    // Resamples the current frame and appends the part between the seek position and `out`. False
    // means `out` cut the frame short, and samples may still have been added then; a frame that
    // yields nothing returns true so that decoding goes on.
    bool convert(std::vector<float>& samples, double out)
    {
        AVFrame* frame = frame_.get();
        // Built from the first frame after a seek, so it follows the format the codec really
        // delivers and holds no sound from before the jump.
        if (!swr_) {
            swr_ = makeMixerResampler(*frame);
            if (!swr_)
                return true; // a frame that can't be converted is skipped
        }
        const AVStream* st = file_.context()->streams[stream_];
        double start = next_;
        if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
            start = static_cast<double>(frame->best_effort_timestamp) * av_q2d(st->time_base)
                - file_.inspection().startSeconds;
        // An upper bound that counts samples still held in the resampler; the buffer below takes
        // two floats for each frame, left and right.
        const int capacity = swr_get_out_samples(swr_.get(), frame->nb_samples);
        if (capacity <= 0)
            return true;
        std::vector<float> converted(static_cast<std::size_t>(capacity) * 2);
        auto* target = reinterpret_cast<std::uint8_t*>(converted.data());
        const int frames = swr_convert(swr_.get(), &target, capacity,
            const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (frames <= 0)
            return true;
        std::size_t first = 0;
        std::size_t last = static_cast<std::size_t>(frames);
        // After a seek the decoder starts at the packet before the wanted time.
        if (start < trimBefore_)
            first = std::min(last, static_cast<std::size_t>(std::llround((trimBefore_ - start) * rate)));
        // Keeps whole frames up to `out`: a piece of 1024 frames starting at 9.99 s with `out` at
        // 10 s keeps 480. The lower bound of `first` keeps the range from running backwards when
        // the trim lies past the cut.
        if (start + static_cast<double>(last) / rate > out)
            last = std::max(first, static_cast<std::size_t>(std::max(0.0, std::floor((out - start) * rate))));
        // Counts the whole converted piece, not the trimmed one, because the next frame follows
        // where this one ended in the file.
        next_ = start + static_cast<double>(frames) / rate;
        samples.insert(samples.end(), converted.begin() + static_cast<std::ptrdiff_t>(first * 2),
            converted.begin() + static_cast<std::ptrdiff_t>(last * 2));
        if (last < static_cast<std::size_t>(frames))
            return false; // reached `out`
        trimBefore_ = -1;
        return true;
    }

    // Declared first because file_ refers into it and stream_ is read through file_. Being
    // destroyed last, it also outlives the codec and the resampler.
    std::unique_ptr<MediaFile> owned_;
    MediaFile& file_;
    int stream_;
    std::function<void()> beforeRead_;
    std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
    std::unique_ptr<SwrContext, SwrDeleter> swr_;
    std::unique_ptr<AVFrame, FrameDeleter> frame_{av_frame_alloc()};
    std::unique_ptr<AVPacket, PacketDeleter> packet_{av_packet_alloc()};
    bool drained_ = false;
    double next_ = 0;
    double trimBefore_ = -1;
};

// Play time at which the sound is over. The first pass runs from 0 to `out`, and each loop adds
// the stretch from `in` to `out`: with in 2, out 10 and 2 loops it is 10 + 2 * 8 = 26. A negative
// loop count has no end.
double SoundFilePlayer::Timeline::end() const
{
    if (!loopsOver())
        return out;
    if (loops < 0)
        return std::numeric_limits<double>::infinity();
    return out + loops * (out - in);
}

// Maps play time, which keeps growing over the loops, to a place in the file. With in 2, out 10
// and 2 loops, play second 11 is file second 3, 18 is back at 2, and 26 or later stays at 10.
double SoundFilePlayer::Timeline::fileSeconds(double play) const
{
    if (play < out || !loopsOver())
        return std::min(play, out);
    const double length = out - in;
    const double end = this->end();
    if (play >= end)
        return out;
    return in + std::fmod(play - out, length);
}

SoundFilePlayer::SoundFilePlayer(const std::filesystem::path& file, Options options)
    : mixer_(options.mixer ? options.mixer : AudioOutputMixer::shared())
    , shared_(std::make_shared<Shared>(
          options.hostSeconds ? options.hostSeconds : PlaybackClock::HostSeconds(steadySeconds)))
{
    std::error_code looked;
    // A folder or other non-regular file gives no error here, so it gets the not found message as
    // well.
    if (!std::filesystem::is_regular_file(file, looked)) {
        // Only the system's word that it isn't there makes it not found.
        if (looked && !QRVNSupport::saysMissing(looked))
            throw SoundPlayerError("The sound file couldn't be read (" + looked.message() + ").");
        throw SoundPlayerError("The sound file couldn't be found.");
    }
    std::string error;
    auto media = MediaFile::open(file, error);
    if (!media)
        throw SoundPlayerError("The sound file couldn't be read (" + error + ").");
    if (media->inspection().audioStream < 0)
        throw SoundPlayerError("The file has no sound to play.");
    // Read before the next line moves the media into the decoder.
    const double length = media->inspection().durationSeconds;
    auto decoder = std::make_unique<SoundDecoder>(std::move(media), std::move(options.beforeReadForTesting));
    if (!decoder->open())
        throw SoundPlayerError("The sound in this file is in a format that can't be played.");
    // 0 stands for a length that isn't known; timeline() then takes the file as open-ended, and
    // the decoder finds the end by reaching it.
    duration_ = std::isfinite(length) && length > 0 ? length : 0;
    clock_.setLimit(timeline().end());
    release_ = std::make_shared<QRVNSupport::WorkerRelease>();
    try {
        // The thread holds its own shared pointers and owns the decoder, and has no pointer to the
        // player, so it can outlive a player that detaches it.
        thread_ = std::thread([shared = shared_, decoder = std::move(decoder), release = release_]() mutable {
            pthread_setname_np(pthread_self(), "qrvn.sound");
            decodeLoop(*shared, *decoder);
            // The file closes before the end is told: a close on a share that stopped answering
            // may never return, and whoever is told the thread ended may join it.
            decoder.reset();
            {
                // Set under the lock, so the destructor can't miss it between testing `ended` and
                // going to sleep.
                std::lock_guard guard(shared->lock);
                shared->ended = true;
            }
            shared->endedSignal.notify_all();
        });
    } catch (const std::system_error& error) {
        if (QRVNSupport::isOutOfThreads(error.code()))
            throw SoundPlayerError::outOfThreads();
        throw SoundPlayerError("The sound couldn't start: its decoder couldn't start (" + error.code().message() + ").");
    }
}

// Never waits for the decode thread during the show: it may be in a read or the close of its
// file on a share that stopped answering, and the player goes on the main thread. Told to end, it
// ends on its own, holding only its own copy of the file. At the quit it is waited for a moment,
// within the one teardown limit, so that exit's destructors don't run beside it.
SoundFilePlayer::~SoundFilePlayer()
{
    bool ended = false;
    {
        std::unique_lock guard(shared_->lock);
        shared_->quit = true;
        shared_->wake.notify_all();
        if (QRVNSupport::tearingDown()) {
            const auto limit = std::min(QRVNSupport::teardownWait(), QRVNSupport::Limits::soundPlayerEnd);
            // The wait gives up the lock meanwhile, which the decode thread needs to see `quit`
            // and to report its end.
            ended = shared_->endedSignal.wait_for(guard, limit, [&] { return shared_->ended; });
        } else {
            ended = shared_->ended;
        }
    }
    // After `ended` the thread has only its last few steps left, with the file already closed, so
    // the join is short. Otherwise it must be detached, as destroying a joinable std::thread
    // terminates the program.
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
        if (QRVNSupport::tearingDown())
            release_->leave("qrvn.sound");
        else
            release_->letGo();
    }
    if (source_)
        mixer_->removeSource(source_);
}

// Works the range out afresh from the settings on each call, so comparing it with a command's copy
// shows whether a setting changed since that command.
SoundFilePlayer::Timeline SoundFilePlayer::timeline() const
{
    Timeline line;
    // Without a known length `out` is infinite, and a set out point can only bring it nearer. `in`
    // is then held between 0 and `out`, so the range can't be negative.
    line.out = duration_ > 0 ? duration_ : std::numeric_limits<double>::infinity();
    if (outSeconds_)
        line.out = std::min(line.out, *outSeconds_);
    line.in = std::clamp(inSeconds_, 0.0, line.out);
    line.loops = loops_;
    return line;
}

double SoundFilePlayer::duration() const
{
    return duration_;
}

double SoundFilePlayer::currentTime() const
{
    return timeline().fileSeconds(clock_.seconds());
}

// The position is set on the first pass, so the loops count again from there. While paused no
// command is needed: play() sends its own start, and priming for another position no longer
// matches.
void SoundFilePlayer::setCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    seconds = std::clamp(seconds, 0.0, duration_ > 0 ? duration_ : seconds);
    const bool running = clock_.isRunning();
    clock_.set(seconds, running);
    if (running)
        sendCommand(true);
}

// The clock's limit moves with the new end. A running play is restarted at its current position,
// because the decode thread works from the timeline copied into its command.
void SoundFilePlayer::setNumberOfLoops(int loops)
{
    loops_ = loops;
    clock_.setLimit(timeline().end());
    if (clock_.isRunning())
        sendCommand(true);
}

// An infinite out point is accepted and means up to the end of the file. An out point before the
// in point is raised to it.
void SoundFilePlayer::setLoopRange(double inSeconds, double outSeconds)
{
    if (!std::isfinite(inSeconds) || std::isnan(outSeconds))
        return;
    inSeconds_ = std::max(0.0, inSeconds);
    outSeconds_ = std::max(inSeconds_, outSeconds);
    clock_.setLimit(timeline().end());
    if (clock_.isRunning())
        sendCommand(true);
}

void SoundFilePlayer::setDevice(std::optional<std::string> deviceUID)
{
    if (deviceUID == device_)
        return; // moving a source closes and opens its device's sink again
    device_ = std::move(deviceUID);
    if (source_)
        mixer_->setDevice(source_, deviceName(device_));
}

// Reaching the limit counts as no longer playing even while the clock says it runs, so play() can
// start again from the top.
bool SoundFilePlayer::isPlaying() const
{
    return clock_.isRunning() && clock_.seconds() < clock_.limit();
}

// Makes the source on first need, and again after stop() gave it up. A volume or device set in
// between was kept in the player and is applied here.
void SoundFilePlayer::ensureSource()
{
    if (source_)
        return;
    source_ = mixer_->addSource(deviceName(device_));
    source_->setGain(static_cast<float>(volume_));
}

// Has the opening decoded while paused, so that play() needn't wait for the file. Making the
// source here also gets its output device going early.
void SoundFilePlayer::prepare()
{
    ensureSource();
    if (clock_.isRunning())
        return;
    double start = clock_.seconds();
    if (start >= clock_.limit())
        start = 0; // as play() will start
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->command.primes && shared_->command.playStart == start && shared_->command.timeline == timeline())
            return; // primed, or priming, from here already
        // This command carries no source, so the decode thread decodes but writes nothing; play()
        // hands the source over.
        Command command;
        command.primes = true;
        command.playStart = start;
        command.timeline = timeline();
        pushCommand(std::move(command));
    }
    shared_->wake.notify_all();
}

// The start is worked out just as in play(), so true means the buffers fit a play() made now. A
// priming that decoded nothing doesn't count.
bool SoundFilePlayer::isPrimed() const
{
    if (clock_.isRunning())
        return false;
    double start = clock_.seconds();
    if (start >= clock_.limit())
        start = 0;
    std::lock_guard guard(shared_->lock);
    const Command& command = shared_->command;
    return command.primes && shared_->primedGeneration == command.generation && command.playStart == start
        && command.timeline == timeline() && !shared_->primed.empty();
}

std::size_t SoundFilePlayer::queuedFrames() const
{
    return source_ ? source_->queuedFrames() : 0;
}

void SoundFilePlayer::play()
{
    if (isPlaying())
        return;
    ensureSource();
    double start = clock_.seconds();
    if (start >= clock_.limit())
        start = 0; // played to the end: again from the top
    // The clock is set before the command goes out, since sendCommand() takes its start position
    // from it.
    clock_.set(start, true);
    if (!playPrimed(start))
        sendCommand(true);
}

// Writes the primed buffers from the caller's thread and lets the decode thread go on behind them.
// False leaves everything untouched, and play() then sends an ordinary start. The lock is held
// from the test to the new command, so the priming can't be replaced in between.
bool SoundFilePlayer::playPrimed(double start)
{
    {
        std::lock_guard guard(shared_->lock);
        const Command& primes = shared_->command;
        if (!primes.primes || shared_->primedGeneration != primes.generation || primes.playStart != start
            || !(primes.timeline == timeline()) || shared_->primed.empty())
            return false;
        // The decode thread finished this priming and writes nowhere until the next command, so
        // the source is ours to write until that command hands it over.
        const std::size_t written = source_->write(shared_->primed.data(), shared_->primed.size() / 2);
        // Lets the decode thread drop these samples if another command overtakes this one, as it
        // would otherwise not know about them.
        shared_->mainWroteTo = source_;
        Command command;
        command.running = true;
        // The source may take less than was primed. If it takes 4800 frames from second 0,
        // decoding goes on at 0.1 s, and primedWritten marks where the rest of the buffer begins.
        command.playStart = start + static_cast<double>(written) / rate;
        command.timeline = timeline();
        command.source = source_;
        command.continuesPrimed = true;
        command.primedWritten = written;
        pushCommand(std::move(command));
    }
    shared_->wake.notify_all();
    return true;
}

// The command makes the decode thread flush sound already queued ahead; playing on later decodes
// it again from the clock's position.
void SoundFilePlayer::pause()
{
    clock_.set(clock_.seconds(), false);
    sendCommand(false);
}

// Gives up the source but keeps the position, so a later play() goes on from there.
void SoundFilePlayer::stop()
{
    pause();
    if (source_) {
        mixer_->removeSource(source_);
        source_.reset();
        // A second command, now without a source, makes the decode thread let go of its own
        // pointer to the removed one.
        sendCommand(false);
    }
    meters_[0] = meters_[1] = silenceDb;
}

// With a source this is its own gain, because volume_ already holds the target while a fade is
// under way.
double SoundFilePlayer::volume() const
{
    return source_ ? static_cast<double>(source_->gain()) : volume_;
}

void SoundFilePlayer::setVolume(double level)
{
    if (!std::isfinite(level))
        return;
    volume_ = std::clamp(level, 0.0, 1.0);
    if (source_)
        source_->setGain(static_cast<float>(volume_));
}

void SoundFilePlayer::fadeVolume(double level, double seconds)
{
    if (!std::isfinite(level))
        return;
    if (!(seconds > 0)) { // also not a number
        setVolume(level);
        return;
    }
    // Stored at once, so without a source the fade is skipped and the next source starts at the
    // target level.
    volume_ = std::clamp(level, 0.0, 1.0);
    if (!source_)
        return;
    // The cap also takes care of an infinite time before the cast to 32 bits. Half a second is
    // 24000 frames, and a very short fade still gets one.
    const double frames = std::min(seconds, longestFadeSeconds) * rate;
    source_->rampGain(static_cast<float>(volume_), static_cast<std::uint32_t>(std::max(1.0, std::round(frames))));
}

void SoundFilePlayer::updateMeters()
{
    if (!metering_ || !isPlaying()) {
        meters_[0] = meters_[1] = silenceDb;
        return;
    }
    const double gain = volume();
    for (int channel = 0; channel < 2; ++channel) {
        // The decode thread measures before the gain, so the gain is applied here, squared because
        // this is power: a mean square of 0.25 at gain 0.5 gives 0.0625, about -12 dB. The test
        // below also keeps zero away from the logarithm.
        const double power = shared_->meanSquare[channel].load(std::memory_order_relaxed) * gain * gain;
        meters_[channel] = power > 1e-16 ? std::max(silenceDb, 10 * std::log10(power)) : silenceDb;
    }
}

double SoundFilePlayer::averagePower(int channel) const
{
    return channel >= 0 && channel < 2 ? meters_[channel] : silenceDb;
}

// Restarts or halts decoding at the clock's present position. Without continuesPrimed the decode
// thread flushes the source and, if running, seeks afresh.
void SoundFilePlayer::sendCommand(bool running)
{
    {
        std::lock_guard guard(shared_->lock);
        Command command;
        command.running = running;
        command.playStart = clock_.seconds();
        command.timeline = timeline();
        command.source = source_;
        pushCommand(std::move(command));
    }
    shared_->wake.notify_all();
}

// The caller holds the lock. The number rises by exactly one, which lets the decode thread notice
// a new command and tell whether it passed one over.
void SoundFilePlayer::pushCommand(Command command)
{
    command.generation = shared_->command.generation + 1;
    shared_->command = std::move(command);
}

// Decode thread: the first buffers of a start from `command.playStart`, kept for play().
void SoundFilePlayer::prime(Shared& shared, SoundDecoder& decoder, const Command& command, std::vector<float>& scratch)
{
    const auto wanted = static_cast<std::size_t>(primeSeconds * rate);
    // Decoding runs without the lock, so a slow read doesn't hold up the caller. A sound shorter
    // than wanted, or one that meets the out point, leaves what there is.
    while (!shared.quit && scratch.size() / 2 < wanted && decoder.decode(scratch, command.timeline.out)) {
    }
    std::lock_guard guard(shared.lock);
    if (shared.command.generation != command.generation)
        return; // already passed over
    shared.primed = std::move(scratch);
    shared.primedGeneration = command.generation;
    // A moved-from vector has no promised content, and the decode loop goes on using this one as
    // its pending buffer.
    scratch.clear();
}

// Decode thread.
void SoundFilePlayer::decodeLoop(Shared& shared, SoundDecoder& decoder)
{
    Command current;
    std::vector<float> pending;
    std::size_t pendingOffset = 0; // in frames
    double played = 0;             // play seconds written to the source
    bool finished = true;
    for (;;) {
        Command next;
        std::vector<float> carried;
        std::shared_ptr<AudioMixerSource> primedInto;
        {
            std::unique_lock guard(shared.lock);
            // Wakes at once for a command or quit, otherwise every 10 ms to top up the source,
            // well within the 0.16 s lead.
            shared.wake.wait_for(guard, std::chrono::milliseconds(10),
                [&] { return shared.quit || shared.command.generation != current.generation; });
            if (shared.quit)
                return;
            // Copied under the lock and used outside it, so reads and writes below never block the
            // caller for long.
            next = shared.command;
            if (next.generation != current.generation) {
                primedInto = std::exchange(shared.mainWroteTo, nullptr);
                if (next.continuesPrimed)
                    carried = std::move(shared.primed);
            }
        }
        if (next.generation != current.generation) {
            // Goes on from the primed buffers only straight after priming them: a command
            // passed over means the decoder no longer stands where they end.
            const bool continuing = next.continuesPrimed && current.primes
                && next.generation == current.generation + 1;
            // Only this thread writes to the source, so only it may drop what it wrote, and
            // what play() wrote for it from the primed buffers.
            if (current.source)
                current.source->flush();
            if (primedInto && !continuing)
                primedInto->flush();
            current = std::move(next);
            played = current.playStart;
            if (continuing) {
                pending = std::move(carried);
                pendingOffset = std::min(current.primedWritten, pending.size() / 2);
                // `played` already includes what play() wrote, so a short sound taken whole is
                // finished here.
                finished = played >= current.timeline.end();
            } else {
                pending.clear();
                pendingOffset = 0;
                finished = !current.running || played >= current.timeline.end();
                // A priming command isn't running and so counts as finished, yet it still needs
                // the seek before prime() reads.
                if (!finished || (current.primes && played < current.timeline.end()))
                    decoder.seek(current.timeline.fileSeconds(played));
                if (current.primes && played < current.timeline.end())
                    prime(shared, decoder, current, pending);
            }
        }
        if (finished || !current.source)
            continue;
        // How far to write by now, in play seconds: with the clock at 3 s up to 3.16 s, but not
        // past the end.
        const double target
            = std::min(shared.clock.seconds() + AudioOutputMixer::sourceLeadSeconds, current.timeline.end());
        while (played < target && !finished && !shared.quit) {
            const std::size_t waiting = pending.size() / 2 - pendingOffset;
            if (waiting > 0) {
                // Rounded up, so a gap smaller than one frame still asks for one and the loop
                // moves on.
                const auto wanted = std::min(waiting,
                    static_cast<std::size_t>(std::ceil((target - played) * rate)));
                const float* from = pending.data() + pendingOffset * 2;
                const std::size_t written = current.source->write(from, wanted);
                double sums[2] = {0, 0};
                for (std::size_t i = 0; i < written; ++i) {
                    sums[0] += double(from[i * 2]) * from[i * 2];
                    sums[1] += double(from[i * 2 + 1]) * from[i * 2 + 1];
                }
                if (written > 0)
                    for (int c = 0; c < 2; ++c)
                        shared.meanSquare[c].store(
                            static_cast<float>(sums[c] / double(written)), std::memory_order_relaxed);
                pendingOffset += written;
                // Advances by what the source took, not by what was offered, so no frame is lost
                // or counted twice.
                played += static_cast<double>(written) / rate;
                if (written < wanted)
                    break; // the source is full: the mixer catches up first
                continue;
            }
            pending.clear();
            pendingOffset = 0;
            if (decoder.decode(pending, current.timeline.out))
                continue;
            if (pending.size() / 2 > 0)
                continue; // the last piece before the out point goes out first
            // Time played, not a count of passes, decides whether to go round again. Cutting at
            // `out` drops part of a frame, so being within one frame of the end counts as done
            // rather than starting another pass. An endless loop has an infinite end and seeks
            // back every time.
            if (current.timeline.loopsOver() && played < current.timeline.end() - 1.0 / rate)
                decoder.seek(current.timeline.in);
            else
                finished = true;
        }
    }
}

} // namespace QRVNLiveEngine
