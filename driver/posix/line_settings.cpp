#include "driver/posix/line_settings.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/ioctl.h>

namespace qm384::platform {
namespace {

struct Speed {
    speed_t code;
    DWORD baud;
};

constexpr Speed speeds[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
};

// 0 for a speed outside the table (B0, or a custom rate).
DWORD baud_of(speed_t code) {
    for (const Speed &s : speeds)
        if (s.code == code)
            return s.baud;
    return 0;
}

bool code_of(DWORD baud, speed_t &code) {
    for (const Speed &s : speeds)
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    return false;
}

// The working line passes every byte as it is, both ways, and reads as the
// time-outs say: none of this may stay from whatever used the port before.
constexpr tcflag_t byte_changing_iflags =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY;
constexpr tcflag_t byte_changing_lflags = ECHO | ECHONL | ICANON | ISIG | IEXTEN | XCASE | FLUSHO;

void make_raw(termios &tio) {
    tio.c_iflag &= ~byte_changing_iflags;
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~byte_changing_lflags;
    tio.c_cflag &= ~CRTSCTS;
    tio.c_cflag |= CREAD | CLOCAL;
    // A read wakes for the first byte; how long it waits is the time-outs' business.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
}

bool is_raw(const termios &tio) {
    termios raw = tio;
    make_raw(raw);
    return std::memcmp(&raw, &tio, sizeof tio) == 0;
}

BYTE byte_size_of(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

BYTE parity_of(tcflag_t cflag) {
    if ((cflag & PARENB) == 0)
        return NOPARITY;
    if (cflag & CMSPAR)
        return (cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    return (cflag & PARODD) ? ODDPARITY : EVENPARITY;
}

bool set_byte_size(tcflag_t &cflag, BYTE size) {
    constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    if (size < 5 || size > 8)
        return false;
    cflag = (cflag & ~CSIZE) | sizes[size - 5];
    return true;
}

bool set_parity(tcflag_t &cflag, BYTE parity) {
    constexpr tcflag_t parities[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                     PARENB | CMSPAR};
    if (parity > SPACEPARITY)
        return false;
    cflag = (cflag & ~(PARENB | PARODD | CMSPAR)) | parities[parity];
    return true;
}

bool set_stop_bits(tcflag_t &cflag, BYTE stop_bits) {
    if (stop_bits == ONESTOPBIT)
        cflag &= ~CSTOPB;
    else if (stop_bits == TWOSTOPBITS)
        cflag |= CSTOPB;
    else
        return false;
    return true;
}

bool invalid() {
    errno = EINVAL;
    return false;
}

} // namespace

void describe_line(DCB &dcb) {
    const termios &tio = dcb.line.tio;
    const bool dtr = dcb.line.has_modem_lines && (dcb.line.modem_lines & TIOCM_DTR);
    const bool rts = dcb.line.has_modem_lines && (dcb.line.modem_lines & TIOCM_RTS);

    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = baud_of(cfgetospeed(&tio));
    dcb.fBinary = is_raw(tio);
    dcb.fParity = (tio.c_iflag & INPCK) != 0;
    // Flow control that another program left belongs to its line, which
    // close hands back; the working line has none unless a DCB asks for it.
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = 0;
    dcb.ByteSize = byte_size_of(tio.c_cflag);
    dcb.Parity = parity_of(tio.c_cflag);
    dcb.StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    dcb.EofChar = static_cast<char>(tio.c_cc[VEOF]);
}

bool line_termios(const DCB &dcb, termios &tio) {
    tio = dcb.line.tio;
    // Only what dcb asks differently from what its termios reads as is
    // changed, so a DCB as read gives back its termios bit for bit (parity
    // flags without PARENB, a rate termios has no code for, and the rest).
    DCB found = dcb;
    describe_line(found);
    if (dcb.BaudRate != found.BaudRate) {
        speed_t code;
        if (!code_of(dcb.BaudRate, code))
            return invalid();
        cfsetispeed(&tio, code);
        cfsetospeed(&tio, code);
    }
    if ((dcb.ByteSize != found.ByteSize && !set_byte_size(tio.c_cflag, dcb.ByteSize)) ||
        (dcb.Parity != found.Parity && !set_parity(tio.c_cflag, dcb.Parity)) ||
        (dcb.StopBits != found.StopBits && !set_stop_bits(tio.c_cflag, dcb.StopBits)))
        return invalid();
    if (dcb.fBinary && !found.fBinary)
        make_raw(tio);
    if (dcb.fParity != found.fParity)
        tio.c_iflag = dcb.fParity ? (tio.c_iflag | INPCK) : (tio.c_iflag & ~INPCK);
    if (dcb.fOutX)
        tio.c_iflag |= IXON;
    if (dcb.fInX)
        tio.c_iflag |= IXOFF;
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        tio.c_cflag |= CRTSCTS;
    tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    tio.c_cc[VEOF] = static_cast<cc_t>(dcb.EofChar);
    return true;
}

} // namespace qm384::platform
