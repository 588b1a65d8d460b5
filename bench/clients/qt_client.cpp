// Qt SerialPort as a C++ developer with Qt would use it for a blocking exchange.
#include "bench/clients/client.h"
#include "bench/support/frames.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <cstdio>

namespace bench {
namespace {

constexpr int timeout_ms = 1000;

// QSerialPort's notifiers want an application object in the process.
QCoreApplication &application() {
    // QCoreApplication keeps references to argc and argv, so they must live as long as the
    // application object; hence the statics.
    static int argc = 1;
    static char name[] = "qm384_bench_client";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class QtClient : public Client {
  public:
    bool open(const char *path) override {
        // Creates the application object on the first call and does nothing later; it has to exist
        // before the port is opened.
        application();
        port_.setPortName(QString::fromLocal8Bit(path));
        // Evaluation stops at the first step that fails, so errorString describes that step.
        if (!port_.open(QIODevice::ReadWrite) || !port_.setBaudRate(QSerialPort::Baud115200) ||
            !port_.setDataBits(QSerialPort::Data8) || !port_.setParity(QSerialPort::NoParity) ||
            !port_.setStopBits(QSerialPort::OneStop) ||
            !port_.setFlowControl(QSerialPort::NoFlowControl)) {
            std::fprintf(stderr, "QSerialPort: %s\n", qPrintable(port_.errorString()));
            return false;
        }
        return true;
    }

    bool exchange() override {
        const char *request = reinterpret_cast<const char *>(all_request);
        // write only puts the bytes in Qt's buffer. With no event loop running,
        // waitForBytesWritten is what sends them to the device.
        if (port_.write(request, sizeof all_request) != sizeof all_request ||
            !port_.waitForBytesWritten(timeout_ms))
            return false;
        char reply[all_reply_size];
        qint64 got = 0;
        while (got < static_cast<qint64>(sizeof reply)) {
            // Buffered bytes are taken first, because waitForReadyRead waits for new data: with
            // the whole reply already buffered it would run into the timeout. Each wait gets the
            // full 1000 ms.
            if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(timeout_ms))
                return false;
            const qint64 r = port_.read(reply + got, static_cast<qint64>(sizeof reply) - got);
            // Zero bytes is not an error here; the loop goes round and waits again.
            if (r < 0)
                return false;
            got += r;
        }
        return check_byte_matches(reinterpret_cast<const std::uint8_t *>(reply), sizeof reply);
    }

  private:
    QSerialPort port_;
};

const bool registered =
    register_client("qt-serialport", [] { return std::unique_ptr<Client>(new QtClient); });

} // namespace
} // namespace bench
