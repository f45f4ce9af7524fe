/*
 * Turns the kind of an open error into advice for the user; two kinds share the text for a missing
 * device, and the default is a general sentence.
 */
#include "serial/openfailure.h"

QString openFailureCause(SioErrorKind kind)
{
    switch (kind) {
    case SioErrorKind::Busy:
        return QStringLiteral("该串口正被其他程序占用, 请先关闭占用它的程序。");
    case SioErrorKind::PermissionDenied:
        return QStringLiteral("没有访问该串口的权限。请把当前用户加入 dialout 组 "
                              "(sudo usermod -aG dialout $USER), 然后重新登录。");
    case SioErrorKind::NotMapped:
    case SioErrorKind::NotFound:
        return QStringLiteral("找不到该串口设备, 请检查连接。");
    default:
        break;
    }
    return QStringLiteral("无法打开该串口。");
}
