// Work shared by a few short-lived threads beside the calling one.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

// Runs work on this thread and on up to helpers threads more beside it,
// and waits for them all; work takes its share of a common list, so a
// thread that cannot be started leaves its share to the others.
template <typename Work>
void RunBeside(size_t helpers, Work work) {
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; i++) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error &) {
      break;
    }
  }
  work();
  for (std::thread &thread : threads) thread.join();
}
