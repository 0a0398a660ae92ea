#pragma once

// The cascade files opencv-data installs, loaded once per thread (a cascade
// keeps scratch state while it detects, so threads never share one).

#include <opencv2/objdetect.hpp>

#include <string>

namespace ravelmoss::vision::internal {

// The classifier of the named cascade file for this thread, or null when
// the file is not installed or does not read.
cv::CascadeClassifier* cascade(const std::string& fileName);

} // namespace ravelmoss::vision::internal
