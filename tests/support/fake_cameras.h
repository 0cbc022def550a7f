#pragma once

#include "features/categories/data/camera_service.h"

#include <QWidget>

// Cameras for the in-app camera without a device: the listed cameras, a preview that is a
// plain coloured widget and a picture that is the file `photo`. Counts the starts and the
// pictures taken; `refuse` makes every start a permission refusal.
class FakeCameras : public CameraService {
public:
    QList<CameraInfo> cameras;
    QString photo;
    int started = 0;
    int pictures = 0;
    bool refuse = false;

    class Controller : public CameraController {
    public:
        explicit Controller(FakeCameras *owner) : m_owner(owner) {}
        QCoro::Task<> initialize() override
        {
            if (m_owner->refuse)
                throw CameraError(QStringLiteral("cameraPermission"), "refused");
            ++m_owner->started;
            co_return;
        }
        QWidget *createPreview(QWidget *parent) override
        {
            auto *w = new QWidget(parent);
            w->setStyleSheet(QStringLiteral("background: #335;"));
            return w;
        }
        QSize previewSize() const override { return {4, 3}; }
        QCoro::Task<QString> takePicture() override
        {
            ++m_owner->pictures;
            QString taken = m_owner->photo;
            co_return taken;
        }
        void release() override {}

    private:
        FakeCameras *m_owner;
    };

    QCoro::Task<QList<CameraInfo>> availableCameras() override
    {
        // A copy: GCC 12 moves a member named in co_return, which would empty the list.
        QList<CameraInfo> listed = cameras;
        co_return listed;
    }
    std::unique_ptr<CameraController> createController(const CameraInfo &) override
    {
        return std::make_unique<Controller>(this);
    }
};
