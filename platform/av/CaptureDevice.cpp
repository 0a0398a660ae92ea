/*
 * Turns Qt's lists and defaults of cameras and microphones into plain CaptureDevice values. Lists
 * and defaults share the two described overloads, so a device has the same identifier whichever
 * way it was found. Each call asks Qt afresh and nothing is cached.
 */
#include "platform/av/CaptureDevice.h"

#include <QAudioDevice>
#include <QCameraDevice>
#include <QMediaDevices>

namespace ravelmoss::av {

namespace {

CaptureDevice described(const QAudioDevice& device)
{
    return {CaptureDevice::Kind::microphone, device.id().toStdString(), device.description().toStdString()};
}

CaptureDevice described(const QCameraDevice& device)
{
    return {CaptureDevice::Kind::camera, device.id().toStdString(), device.description().toStdString()};
}

} // namespace

std::vector<CaptureDevice> CaptureDevices::cameras()
{
    std::vector<CaptureDevice> result;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
        result.push_back(described(device));
    return result;
}

std::vector<CaptureDevice> CaptureDevices::microphones()
{
    std::vector<CaptureDevice> result;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        result.push_back(described(device));
    return result;
}

CaptureDevice CaptureDevices::defaultCamera()
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    // The kind is given even when there is no camera, because a default CaptureDevice says
    // microphone.
    return device.isNull() ? CaptureDevice{CaptureDevice::Kind::camera, {}, {}} : described(device);
}

CaptureDevice CaptureDevices::defaultMicrophone()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    // A default CaptureDevice is already a microphone with an empty identifier.
    return device.isNull() ? CaptureDevice{} : described(device);
}

} // namespace ravelmoss::av
