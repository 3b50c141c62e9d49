/*
 * Turns a failed FTP call into a Chinese reason for the user, built from libcurl's code, the
 * server's reply code and the local errno. The checks run in order: a 426 reply first, then
 * libcurl's code, then reply codes for full disks and permissions, then a 425 in active mode, and
 * last a generic text. Connection failures also name the server that was tried.
 */
#include "FtpReasons.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

namespace wl {

using namespace Qt::StringLiterals;

QString activeModeOverTlsReason()
{
    return u"本机的 libcurl 无法在主动模式下加密数据连接，请在配置中设置 ftp/mode=passive"_s;
}

namespace {

// A reason followed by where the server was looked for: "服务器拒绝连接（127.0.0.1:21）".
QString where(const QString& reason, const QString& server)
{
    // With an empty server the reason comes back bare, with no empty brackets.
    return server.isEmpty() ? reason : u"%1（%2）"_s.arg(reason, server);
}

} // namespace

QString reasonFor(const CallFailure& f)
{
    // The server's own word for a cut data connection, whatever libcurl was waiting for.
    if (f.reply == 426)
        return u"连接中断"_s;
    switch (f.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return where(u"找不到服务器"_s, f.server);
    case CURLE_COULDNT_CONNECT:
        // Only ECONNREFUSED means the server actively refused; any other errno gets the more
        // general wording.
        return where(f.systemError == ECONNREFUSED ? u"服务器拒绝连接"_s : u"无法连接到服务器"_s, f.server);
    case CURLE_LOGIN_DENIED:
        return u"服务器拒绝登录（账号或密码不对）"_s;
    case CURLE_OPERATION_TIMEDOUT:
        return u"连接超时"_s;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return u"连接中断"_s;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CACERT_BADFILE:
        return u"服务器证书不可信，没有登录"_s;
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
        return u"数据连接没有建立（主动模式下服务器连不回本机，可在配置中设置 ftp/mode=passive）"_s;
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_227_FORMAT:
        return u"数据连接没有建立"_s;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return u"服务器上没有这个文件"_s;
    case CURLE_WRITE_ERROR:
        // A write error with no errno breaks out of the switch, so it reaches the reply checks and
        // the generic text.
        if (f.localError == ENOSPC || f.localError == EDQUOT)
            return u"本机磁盘已满"_s;
        if (f.localError != 0)
            return u"本机文件写入失败（%1）"_s.arg(QString::fromLocal8Bit(std::strerror(f.localError)));
        break;
    default:
        break;
    }
    // Reply codes are looked at only when libcurl's code chose no reason above.
    if (f.reply == 452 || f.reply == 552)
        return u"服务器磁盘已满"_s;
    if (f.reply == 550 || f.reply == 553)
        return u"服务器上没有权限"_s;
    if (f.activeMode && f.reply == 425)
        return reasonFor({CURLE_FTP_ACCEPT_FAILED, {}, 0, 0, true});
    QString detail = f.libraryText;
    // For example, library text "X" with reply 500 gives "传送出错（X (FTP 500)）". A reply of 0 adds no
    // suffix.
    if (f.reply > 0)
        detail += u" (FTP "_s + QString::number(f.reply) + u')';
    return u"传送出错（%1）"_s.arg(detail);
}

} // namespace wl
