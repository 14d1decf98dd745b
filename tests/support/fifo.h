#pragma once
// A FIFO for tests of readers that must refuse one. A writer waits on it, so that a reader
// that opens it and reads anyway gets an end of file: the fault shows as a failure of the
// test rather than as a test that never ends.

#include <string>
#include <thread>

namespace morvi::test {

class Fifo {
 public:
  explicit Fifo(std::string path);
  ~Fifo();  // releases the writer if no reader came, then waits for it
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

 private:
  std::string path_;
  std::thread writer_;
};

}  // namespace morvi::test
