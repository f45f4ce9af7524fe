/*
 * Hands an RS-485 request to the Linux serial driver through ioctl, and words the message for the
 * user when the driver refuses. On other systems the request fails with a fixed reason.
 */
#include "serial/rs485.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>

// The flags are copied to the kernel's struct unchanged, so a differing bit must stop the build.
static_assert(Rs485Request::kEnabled == SER_RS485_ENABLED);
static_assert(Rs485Request::kRtsOnSend == SER_RS485_RTS_ON_SEND);
static_assert(Rs485Request::kRtsAfterSend == SER_RS485_RTS_AFTER_SEND);
#endif

bool applyRs485(int fd, const Rs485Request &request, QString *reason)
{
#ifdef Q_OS_LINUX
    // The empty braces zero the fields not set below.
    struct serial_rs485 config {
    };
    config.flags = request.flags;
    config.delay_rts_before_send = request.delayRtsBeforeSendMs;
    config.delay_rts_after_send = request.delayRtsAfterSendMs;
    if (::ioctl(fd, TIOCSRS485, &config) == 0)
        return true;
    if (reason)
        *reason = qt_error_string(errno);
    return false;
#else
    Q_UNUSED(fd);
    Q_UNUSED(request);
    if (reason)
        *reason = QStringLiteral("RS-485 mode is not available on this system");
    return false;
#endif
}

QString rs485RefusedText(int port, const QString &device, const QString &reason)
{
    // The first arg call fills both places of %1.
    QString text = QStringLiteral("串口 COM%1 (%2) 的驱动不支持 RS-485 收发方向自动控制, "
                                  "设置 COM%1.rs485 未生效; 串口照常使用。")
                       .arg(port)
                       .arg(device);
    if (!reason.isEmpty())
        text += QStringLiteral("\r\n系统原因: ") + reason;
    return text;
}
