/*
 * Builds Modbus frames, checks replies, and reads blocks of registers without making the caller
 * wait. A read is a Job shared by the handlers of its requests: start() asks for the whole block,
 * and readSingle() takes over when the station is marked for single reads or answers with an
 * exception. Either way Job::values is filled and Job::done turns the raw words into the caller's
 * types. submit() ties each request to the current generation, so handlers from before a cancel()
 * do nothing.
 */
#include "session/blockread.h"

#include "device/channelconfig.h"
#include "device/describe.h"
#include "device/profile.h"
#include "device/registerio.h"
#include "modbus/codec.h"
#include "modbus/exception.h"
#include "line/linescheduler.h"
#include <QCoreApplication>

#include <QPointer>
#include <algorithm>
#include <memory>

namespace device
{

namespace
{

constexpr std::uint8_t kReadHolding = 0x03;
constexpr std::uint8_t kWriteSingle = 0x06;
constexpr std::uint8_t kWriteMultiple = 0x10;
constexpr int kModuleRegisterCount = 6;

void appendWord(QByteArray &out, std::uint16_t value)
{
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

// Station, function code and two words: how every request here starts.
QByteArray requestHead(std::uint8_t station, std::uint8_t function, std::uint16_t first,
                       std::uint16_t second)
{
    QByteArray frame;
    frame.append(static_cast<char>(station));
    frame.append(static_cast<char>(function));
    appendWord(frame, first);
    appendWord(frame, second);
    return frame;
}

// The CRC goes on low byte first, the reverse of the words from appendWord(). It must be the last
// step, as bytes added after it would not be covered.
QByteArray withCrc(QByteArray frame)
{
    const std::uint16_t crc = codec::crc16(frame.constData(), frame.size());
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

// What a failed read tells a person. A reply whose values cannot be read is a wrong reply.
BlockOutcome failure(modbus::Result r)
{
    // A reply that arrived but was refused by readValues() also comes here. Left as Reply, it
    // would look like a success to code that decides by kind().
    if (r.outcome == modbus::Outcome::Reply) {
        r.outcome = modbus::Outcome::WrongReply;
        r.fault = modbus::ReplyFault::Length;
    }
    BlockOutcome o;
    o.error = device::outcomeWords(r);
    if (r.outcome == modbus::Outcome::Exception)
        o.exceptionCode = r.exceptionCode;
    o.result = std::move(r);
    return o;
}

QString hexCode(std::uint16_t code)
{
    // Two digits at least: 10 gives 0x0A, 0x1234 stays as it is. toUpper() also raises the x of
    // the prefix, so that is put back.
    return QStringLiteral("0x%1")
        .arg(code, 2, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"));
}

// The indices are distances from the first module address, so v must hold six words in address
// order; at() throws on a shorter one.
ModuleValues moduleValues(const std::vector<std::uint16_t> &v)
{
    ModuleValues m;
    m.station = v.at(0);
    m.baudCode = v.at(1);
    m.moduleTemperature = static_cast<std::int16_t>(v.at(2));
    m.id = v.at(3);
    m.stopCode = v.at(4);
    m.parityCode = v.at(5);
    return m;
}

} // namespace

ChannelRegister channelRegister(Field field)
{
    return static_cast<ChannelRegister>(fieldBase(field));
}

QByteArray readRequest(std::uint8_t station, std::uint16_t address, std::uint16_t count)
{
    return withCrc(requestHead(station, kReadHolding, address, count));
}

QByteArray writeRequest(std::uint8_t station, std::uint16_t address, std::uint16_t value)
{
    return withCrc(requestHead(station, kWriteSingle, address, value));
}

QByteArray writeBlockRequest(std::uint8_t station, std::uint16_t address,
                             const std::vector<std::uint16_t> &values)
{
    QByteArray frame =
        requestHead(station, kWriteMultiple, address, static_cast<std::uint16_t>(values.size()));
    // The byte count has one byte, enough for 127 registers. Three values make a frame of 6 + 1 +
    // 6 + 2 = 15 bytes.
    frame.append(static_cast<char>(2 * values.size()));
    for (std::uint16_t v : values)
        appendWord(frame, v);
    return withCrc(frame);
}

bool writeConfirmed(const QByteArray &request, const QByteArray &reply)
{
    if (request.size() < 8)
        return false;
    // Function, address and value (06) or count (16): the bytes after the station.
    const int compared = 6;
    // Bytes 1 to 5 are compared. A reply to function 16 carries the count but not the values, so
    // those are not compared.
    return reply.size() >= compared && reply.mid(1, compared - 1) == request.mid(1, compared - 1);
}

std::optional<std::vector<std::uint16_t>> readValues(const QByteArray &reply, int count)
{
    // The length is tested first because the at() calls need those bytes to exist. A reply for two
    // registers must have 9 bytes, function 03, a byte count of 4 and a matching CRC. An exception
    // reply is shorter and so gives no values.
    if (count < 1 || reply.size() != readReplyLength(count) ||
        static_cast<std::uint8_t>(reply.at(1)) != kReadHolding ||
        static_cast<std::uint8_t>(reply.at(2)) != 2 * count ||
        !codec::CheckCRC(reply, static_cast<int>(reply.size())))
        return std::nullopt;
    std::vector<std::uint16_t> values;
    values.reserve(static_cast<std::size_t>(count));
    // Data starts at byte 3, high byte first: 0x00 0xEB gives 235. The unsigned casts keep bytes
    // from 0x80 up from being sign-extended.
    for (int i = 0; i < count; ++i)
        values.push_back(
            static_cast<std::uint16_t>((static_cast<std::uint8_t>(reply.at(3 + 2 * i)) << 8) |
                                       static_cast<std::uint8_t>(reply.at(4 + 2 * i))));
    return values;
}

QString channelValueText(ChannelRegister which, std::uint16_t raw)
{
    switch (which) {
    case ChannelRegister::Temperature:
        // Read as two's complement, as the offset below: raw 0xFFF6 is -10, not 65526.
        return temperatureText(static_cast<std::int16_t>(raw));
    case ChannelRegister::Offset:
        return QString::number(static_cast<std::int16_t>(raw));
    // As the form's lists decode them: the low byte is the code.
    case ChannelRegister::SensorType:
        return sensorTypeName(raw).value_or(hexCode(raw));
    case ChannelRegister::Enable:
        return enableName(raw).value_or(QString::number(raw));
    case ChannelRegister::Resistance:
    case ChannelRegister::B:
    case ChannelRegister::K:
        break;
    }
    return QString::number(raw);
}

// One read of a block, or of its registers one by one, with its outcome handed on once.
struct BlockReader::Job {
    std::uint8_t station = 0;
    std::uint16_t address = 0;
    int count = 0;
    std::vector<std::optional<std::uint16_t>> values;
    BlockOutcome outcome;
    int next = 0; // register of the single reads still to ask for
    std::function<void(const Job &)> done;
};

BlockReader::BlockReader(modbus::LineScheduler *scheduler, modbus::Sender sender, QObject *parent)
    : QObject(parent), m_scheduler(scheduler), m_sender(sender)
{
}

BlockReader::~BlockReader()
{
    cancel();
}

void BlockReader::cancel()
{
    // Raised before the loop, so that a handler run while the scheduler cancels returns at once
    // and does not change m_ids during the walk.
    ++m_generation;
    for (int id : m_ids)
        m_scheduler->cancel(id);
    m_ids.clear();
}

void BlockReader::submit(QByteArray request, int replyLength,
                         std::function<void(const modbus::Result &)> done)
{
    modbus::Transaction t;
    t.request = std::move(request);
    t.expectedReplyLength = replyLength;
    t.sender = m_sender;
    // The handler needs the id, but is made before the scheduler gives one out. Both share this
    // int, which is filled in after the submit.
    auto id = std::make_shared<int>(0);
    t.done = [self = QPointer<BlockReader>(this), generation = m_generation, id,
              done = std::move(done)](const modbus::Result &r) {
        // The reader may be gone or cancelled when the answer comes. This test is what lets the
        // handlers below use their captured `this`.
        if (!self || generation != self->m_generation)
            return;
        self->m_ids.removeOne(*id);
        done(r);
    };
    *id = m_scheduler->submit(std::move(t));
    m_ids.append(*id);
}

void BlockReader::start(std::shared_ptr<Job> job)
{
    if (m_scheduler->singleReads(job->station)) {
        readSingle(std::move(job));
        return;
    }
    submit(readRequest(job->station, job->address, static_cast<std::uint16_t>(job->count)),
           readReplyLength(job->count), [this, job](const modbus::Result &r) {
               // Any exception code counts as a refusal of the block, and the single reads begin
               // at the first register, since `next` is still 0. Other failures end the job here
               // with its values empty.
               if (r.outcome == modbus::Outcome::Exception) {
                   // The module reads one register per request: so it is asked from now on.
                   m_scheduler->setSingleReads(job->station);
                   readSingle(job);
                   return;
               }
               const auto values = r.ok() ? readValues(r.reply, job->count) : std::nullopt;
               if (values) {
                   for (int i = 0; i < job->count; ++i)
                       job->values[static_cast<std::size_t>(i)] =
                           (*values)[static_cast<std::size_t>(i)];
                   job->outcome.ok = true;
                   job->outcome.result = r;
               } else {
                   job->outcome = failure(r);
               }
               job->done(*job);
           });
}

// Each handler calls this again for the next register, so the job has one request open at a time.
void BlockReader::readSingle(std::shared_ptr<Job> job)
{
    if (job->next >= job->count) {
        job->outcome.ok = std::all_of(job->values.begin(), job->values.end(),
                                      [](const auto &v) { return v.has_value(); });
        job->done(*job);
        return;
    }
    const auto address = static_cast<std::uint16_t>(job->address + job->next);
    submit(readRequest(job->station, address, 1), readReplyLength(1),
           [this, job](const modbus::Result &r) {
               const auto values = r.ok() ? readValues(r.reply, 1) : std::nullopt;
               if (values) {
                   job->values[static_cast<std::size_t>(job->next)] = values->front();
                   // A good read fills the result only while none is stored, so it can't hide an
                   // earlier failure: if channel 2 fails and 3 to 7 are read, the outcome stays
                   // that of channel 2. A later failure does replace an earlier one.
                   if (job->outcome.kind() == modbus::Outcome::Pending)
                       job->outcome.result = r;
               } else {
                   job->outcome = failure(r);
               }
               // Raised after the value is stored, as `next` is its index. A register refused with
               // an exception leaves a gap and the reading goes on.
               ++job->next;
               // A silent, closed or withdrawn line will not answer the next register either.
               if (r.outcome == modbus::Outcome::NoReply ||
                   r.outcome == modbus::Outcome::Withdrawn || r.lineEnded())
                   job->next = job->count;
               // Also called after an early stop: with `next` at the count it ends the job and
               // hands on what was read.
               readSingle(job);
           });
}

void BlockReader::readChannels(
    std::uint8_t station, ChannelRegister which,
    std::function<void(const ChannelValues &, const BlockOutcome &)> done)
{
    auto job = std::make_shared<Job>();
    job->station = station;
    job->address = static_cast<std::uint16_t>(which);
    job->count = reg::kChannelCount;
    job->values.resize(static_cast<std::size_t>(job->count));
    job->done = [which, done = std::move(done)](const Job &j) {
        ChannelValues out;
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i].raw = j.values[i];
            if (j.values[i])
                out[i].text = channelValueText(which, *j.values[i]);
        }
        BlockOutcome o = j.outcome;
        if (o.ok)
            o.error.clear();
        if (done)
            done(out, o);
    };
    start(std::move(job));
}

void BlockReader::readModule(
    std::uint8_t station,
    std::function<void(const std::optional<ModuleValues> &, const BlockOutcome &)> done)
{
    auto job = std::make_shared<Job>();
    job->station = station;
    job->address = reg::kStationAddress;
    job->count = kModuleRegisterCount;
    job->values.resize(static_cast<std::size_t>(job->count));
    job->done = [done = std::move(done)](const Job &j) {
        std::optional<ModuleValues> values;
        BlockOutcome o = j.outcome;
        // Unlike readChannels(), a partial read gives no values here. When ok is set each slot is
        // filled, so *x can be taken.
        if (o.ok) {
            std::vector<std::uint16_t> v;
            for (const auto &x : j.values)
                v.push_back(*x);
            values = moduleValues(v);
            o.error.clear();
        }
        if (done)
            done(values, o);
    };
    start(std::move(job));
}

} // namespace device
