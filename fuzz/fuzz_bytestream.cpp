// The port object's receive side on a real pseudo-terminal, with bursts of any size and gaps
// of any length on a simulated clock.
//
// Input: bytes 0..3 the clock's start (little endian, so that the 32-bit wrap is reached);
// byte 4 bit 0: the frame-end listener takes the bytes itself. Then steps, each an opcode byte
// (taken modulo 32) and its operands:
//   0-9 burst: two bytes length (modulo kMaxBurst + 1), one byte count c, then c bytes that are
//     repeated to that length (a counting pattern when c is 0); the port reads it as it comes,
//     at the clock's present time;
//   10-21 tick after a gap of one operand byte plus 10 ms per 32 in the opcode;
//   22-25 GetData;
//   26-30 tick after a 32-bit gap;
//   31 close the port (it opens again at the next burst); an open takes most of a millisecond,
//     so an input closes at most kMaxCloses times.
// After the last step the rest of the stream is ticked in and the frame is let end.
//
// The model below follows the rules the port object promises: bytes are read when the port
// says they came, the buffer keeps the first kBufferSize bytes until GetData, and OnComm comes
// on the first tick more than 100 ms after the last read that brought bytes.
#include "fuzz/fuzzcheck.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// One read takes a block; a burst no longer than that is read whole however the terminal
// splits it, so what was read does not depend on the machine's timing.
constexpr int kMaxBurst = cComm::kReadBlock;
constexpr std::uint32_t kFrameGapMs = 100;
constexpr int kMaxCloses = 2;

struct Model {
    QByteArray held; // what GetData must return
    bool frameDone = true;
    std::uint32_t lastRecvTick = 0;
    int frameEnds = 0;
};

struct Harness {
    QTemporaryDir settings;
    QCoreApplication *app = nullptr;
    int master = -1;
    int slave = -1; // kept open so that the terminal's input queue can be watched
    PortMap *ports = nullptr;
    cComm *comm = nullptr;
    QTimer *timer = nullptr;
    std::uint32_t now = 0;
    int frameEnds = 0;
    bool takeOnFrameEnd = false;
    QByteArray takenOnFrameEnd;
    bool open = false;
    Model model;
};

Harness *h = nullptr;

int queued()
{
    int n = 0;
    CHECK(ioctl(h->slave, FIONREAD, &n) == 0);
    return n;
}

void openPort()
{
    CHECK(h->comm->OpenComm(1, 9600, 0, 0) == cComm::Opened);
    // Ticks come from the input only: the port may start its timer again when bytes arrive, but
    // at this interval it never fires within a run, however slow the machine.
    h->timer->stop();
    h->timer->setInterval(std::numeric_limits<int>::max());
    h->open = true;
}

void closePort()
{
    h->comm->CloseComm();
    h->open = false;
}

// Writes the burst and waits until Qt has taken it from the terminal: the port object has read
// it then.
void burst(const QByteArray &bytes)
{
    if (!h->open)
        openPort();
    if (bytes.isEmpty())
        return;
    CHECK(queued() == 0);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(h->master, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        // libFuzzer's watchdog alarm may interrupt the write before it moved a byte.
        if (n < 0 && errno == EINTR)
            continue;
        CHECK(n > 0);
        written += n;
    }
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(5);
    while (queued() < bytes.size()) {
        CHECK(clock::now() < deadline);
        sched_yield();
    }
    while (queued() > 0) {
        CHECK(clock::now() < deadline);
        QCoreApplication::processEvents();
    }
    Model &m = h->model;
    m.held.append(bytes.left(cComm::kBufferSize - m.held.size()));
    m.frameDone = false;
    m.lastRecvTick = h->now;
    CHECK(h->comm->DataLen() == m.held.size());
}

void checkTaken(const QByteArray &data)
{
    CHECK(data == h->model.held);
    h->model.held.clear();
}

void tick(std::uint32_t gap)
{
    Model &m = h->model;
    h->now += gap;
    bool frameEnd = false;
    if (!m.frameDone && h->now - m.lastRecvTick > kFrameGapMs) {
        m.frameDone = true;
        frameEnd = true;
        ++m.frameEnds;
    }

    static const QMetaMethod timeout = QMetaMethod::fromSignal(&QTimer::timeout);
    CHECK(timeout.invoke(h->timer, Qt::DirectConnection));

    CHECK(h->frameEnds == m.frameEnds);
    if (frameEnd && h->takeOnFrameEnd)
        checkTaken(h->takenOnFrameEnd);
    CHECK(h->comm->DataLen() == m.held.size());
    CHECK(h->comm->DataLen() <= cComm::kBufferSize);
}

void getData()
{
    const bool empty = h->comm->DataLen() == 0;
    const QByteArray data = h->comm->GetData();
    if (empty) {
        // Nothing held: one byte, whatever the buffer's first place holds.
        CHECK(data.size() == 1);
        CHECK(h->model.held.isEmpty());
    } else {
        checkTaken(data);
    }
    CHECK(h->comm->DataLen() == 0);
}

class Reader
{
public:
    Reader(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    std::uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    std::uint32_t word()
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(byte()) << (8 * i);
        return v;
    }
    // `count` bytes made of the next `literal` input bytes, repeated; a counting pattern when
    // there are none.
    QByteArray bytes(int count, int literal)
    {
        const std::size_t left = m_size - std::min(m_pos, m_size);
        const std::size_t n = std::min<std::size_t>(left, std::size_t(literal));
        QByteArray out;
        out.reserve(count);
        for (int i = 0; i < count; ++i)
            out.append(static_cast<char>(n ? m_data[m_pos + std::size_t(i) % n] : i));
        m_pos += n;
        return out;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    h = new Harness;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h->settings.path()));
    h->app = new QCoreApplication(*argc, *argv);

    char name[256] = {};
    CHECK(openpty(&h->master, &h->slave, name, nullptr, nullptr) == 0);
    termios raw{};
    CHECK(tcgetattr(h->slave, &raw) == 0);
    cfmakeraw(&raw);
    CHECK(tcsetattr(h->slave, TCSANOW, &raw) == 0);
    h->ports = new PortMap;
    h->ports->setSystemPortsEnabled(false);
    h->ports->setExplicit({{1, QString::fromLocal8Bit(name)}});

    h->timer = new QTimer;
    h->comm = new cComm(*h->ports);
    h->comm->InitObject(h->timer);
    h->comm->setTickSource([] { return h->now; });
    QObject::connect(h->comm, &cComm::OnComm, [] {
        ++h->frameEnds;
        if (h->takeOnFrameEnd && h->comm->DataLen() > 0)
            h->takenOnFrameEnd = h->comm->GetData();
        else
            h->takenOnFrameEnd.clear();
    });
    openPort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Reader in(data, size);
    Model &m = h->model;
    // Every input starts from a drained port and an ended frame.
    CHECK(m.held.isEmpty() && m.frameDone);
    h->now = in.word();
    h->takeOnFrameEnd = in.byte() & 1;

    int closes = 0;
    while (!in.atEnd()) {
        const std::uint8_t op = in.byte();
        const int code = op % 32;
        if (code < 10) {
            const int length = (in.byte() | in.byte() << 8) % (kMaxBurst + 1);
            const int literal = in.byte();
            burst(in.bytes(length, literal));
        } else if (code < 22) {
            tick(std::uint32_t(op / 32) * 10 + in.byte());
        } else if (code < 26) {
            getData();
        } else if (code < 31) {
            tick(in.word());
        } else if (closes < kMaxCloses) {
            ++closes;
            closePort();
        }
    }

    // Let the frame end, take it.
    tick(kFrameGapMs + 1);
    CHECK(m.frameDone);
    if (h->comm->DataLen() > 0)
        getData();
    CHECK(m.held.isEmpty());
    if (!h->open)
        openPort();
    return 0;
}
