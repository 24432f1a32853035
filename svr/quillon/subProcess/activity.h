#pragma once

#include <atomic>

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QThread>

// A worker thread of a sub-process running one member function of its owner.
// The mutex is held for the whole run, so stop and destruction wait until the
// function has returned; the owner clears its own loop flag first.
template <typename T>
class Activity : public QThread {
 public:
  using Function = void (T::*)();

  Activity(T* object, Function function) : object_(object), function_(function) {}

  ~Activity() override {
    stopRequest_ = 1;
    started_ = false;
    mutex_.lock();
    mutex_.unlock();
    wait();
  }

  // Starts the thread once, named name, at the given priority; a started
  // Activity is left alone.
  void startActivity(const QString& name, QThread::Priority priority = QThread::NormalPriority) {
    // The thread of a run that ended by itself may still be finishing; a
    // start then would be ignored.
    if (!started_ && !isCurrent()) wait();
    QMutexLocker lock(&mutex_);
    if (started_) return;
    // Named before the start so that the system thread carries the name.
    setObjectName(name);
    QThread::start(QThread::InheritPriority);
    stopRequest_ = 0;
    started_ = true;
    setPriority(priority);
  }

  // Waits until the running function has returned and its thread has ended:
  // a thread started just before that has not yet entered the function
  // would otherwise enter it later, and run on if the owner's loop flag is
  // set again by a new start.
  void stopActivity() {
    if (!started_) return;
    stopRequest_ = 1;
    started_ = false;
    mutex_.lock();
    mutex_.unlock();
    if (!isCurrent()) wait();
  }

  bool started() const { return started_; }
  int stopRequested() const { return stopRequest_; }

 protected:
  void run() override {
    QMutexLocker lock(&mutex_);
    try {
      (object_->*function_)();
    } catch (...) {
      started_ = false;
      throw;
    }
    started_ = false;
  }

 private:
  bool isCurrent() const { return QThread::currentThread() == this; }

  T* object_;
  Function function_;
  std::atomic<int> stopRequest_{1};
  std::atomic<bool> started_{false};
  QMutex mutex_;
};
