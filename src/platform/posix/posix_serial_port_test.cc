#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "platform/serial_port.h"
#include "tests/support/pty_line.h"

namespace vornsync::platform {
namespace {

using hotsync::serial::testing::OpenPseudoTerminal;
using hotsync::serial::testing::PseudoTerminal;
using std::chrono::milliseconds;

class PosixSerialPortTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(OpenPseudoTerminal(&pty_, &error)) << error;
    ASSERT_TRUE(OpenSerialPort(pty_.devicePath, 9600, &port_).ok());
  }

  PseudoTerminal pty_;
  std::unique_ptr<SerialPort> port_;
};

TEST_F(PosixSerialPortTest, IsRawAtTheSpeedItIsSetTo) {
  termios settings;
  ASSERT_EQ(tcgetattr(pty_.device, &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(settings.c_cflag & PARENB, 0u);
  EXPECT_EQ(settings.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  const struct {
    uint32_t speed;
    speed_t code;
  } speeds[] = {{9600, B9600},   {19200, B19200},   {38400, B38400},
                {57600, B57600}, {115200, B115200}, {230400, B230400}};
  for (const auto& s : speeds) {
    ASSERT_TRUE(port_->SetSpeed(s.speed).ok()) << s.speed;
    ASSERT_EQ(tcgetattr(pty_.device, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), s.code) << s.speed;
    EXPECT_EQ(cfgetispeed(&settings), s.code) << s.speed;
    EXPECT_EQ(port_->speed(), s.speed);
  }
  EXPECT_EQ(port_->SetSpeed(14400).code(), Status::Code::kInvalid);
  EXPECT_EQ(port_->speed(), 230400u);
}

TEST_F(PosixSerialPortTest, ReadsWhatComesAndWaitsNoLongerThanTheDeadline) {
  const uint8_t sent[] = {0xBE, 0xEF, 0xED, 0x00, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x7F};
  ASSERT_EQ(write(pty_.master, sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
  uint8_t got[64];
  size_t n = 0;
  size_t total = 0;
  while (total < sizeof sent) {
    ASSERT_TRUE(
        port_->Read(got + total, sizeof got - total, SerialClock::now() + milliseconds(2000), &n)
            .ok());
    ASSERT_GT(n, 0u);
    total += n;
  }
  EXPECT_EQ(std::string(got, got + total), std::string(sent, sent + sizeof sent))
      << "every byte as it came, none translated";

  const auto started = SerialClock::now();
  ASSERT_TRUE(port_->Read(got, sizeof got, started + milliseconds(100), &n).ok());
  const auto took = SerialClock::now() - started;
  EXPECT_EQ(n, 0u);
  EXPECT_GE(took, milliseconds(100));
  EXPECT_LT(took, milliseconds(1000));
}

TEST_F(PosixSerialPortTest, WritesReachTheOtherEnd) {
  std::string sent(3000, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(port_
                  ->Write(reinterpret_cast<const uint8_t*>(sent.data()), sent.size(),
                          SerialClock::now() + milliseconds(2000))
                  .ok());
  ASSERT_TRUE(port_->Drain(SerialClock::now() + milliseconds(2000)).ok());
  std::string received;
  char buffer[512];
  const auto until = SerialClock::now() + milliseconds(2000);
  while (received.size() < sent.size() && SerialClock::now() < until) {
    const ssize_t n = read(pty_.master, buffer, sizeof buffer);
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(received, sent);
}

TEST_F(PosixSerialPortTest, AnOtherEndThatGoesAwayIsAnError) {
  pty_.CloseMaster();
  uint8_t got[16];
  size_t n = 0;
  const auto started = SerialClock::now();
  const Status status = port_->Read(got, sizeof got, started + milliseconds(3000), &n);
  EXPECT_EQ(status.code(), Status::Code::kIoError);
  EXPECT_NE(status.message().find(pty_.devicePath), std::string::npos) << status.message();
  EXPECT_LT(SerialClock::now() - started, milliseconds(2000)) << "not the deadline: at once";
}

TEST_F(PosixSerialPortTest, IsOneProgramsAtATime) {
  std::unique_ptr<SerialPort> second;
  const Status status = OpenSerialPort(pty_.devicePath, 9600, &second);
  EXPECT_TRUE(status.IsBusy()) << status.message();
  port_->Close();
  EXPECT_TRUE(OpenSerialPort(pty_.devicePath, 9600, &second).ok()) << "free again once closed";
  uint8_t byte = 0;
  EXPECT_EQ(port_->Write(&byte, 1, SerialClock::now()).code(), Status::Code::kIoError);
}

TEST(PosixSerialPortOpenTest, RefusesWhatIsNoSerialPort) {
  const std::string file = testing::TempDir() + "/not-a-port";
  std::ofstream(file) << "text";
  PseudoTerminal pty;
  std::string error;
  ASSERT_TRUE(OpenPseudoTerminal(&pty, &error)) << error;
  const struct {
    std::string device;
    uint32_t speed;
    Status::Code code;
    const char* says;
  } cases[] = {
      {"/dev/no-such-serial-port", 9600, Status::Code::kNotFound, "no serial device"},
      {"/dev/null", 9600, Status::Code::kInvalid, "is not a serial device"},
      {file, 9600, Status::Code::kInvalid, "is not a serial device"},
      {pty.devicePath, 12345, Status::Code::kInvalid, "no serial speed of 12345"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<SerialPort> port;
    const Status status = OpenSerialPort(c.device, c.speed, &port);
    EXPECT_EQ(status.code(), c.code) << c.device << ": " << status.message();
    EXPECT_NE(status.message().find(c.says), std::string::npos) << status.message();
    EXPECT_NE(status.message().find(c.device), std::string::npos) << status.message();
    EXPECT_EQ(port, nullptr);
  }
}

}  // namespace
}  // namespace vornsync::platform
