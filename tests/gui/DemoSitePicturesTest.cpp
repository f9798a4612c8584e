// The demo site's pictures as the program's picture code reads them: the
// advertising GIF is an animation, the still pictures load.
#include <QImage>
#include <QMovie>

#include <gtest/gtest.h>

#include "tests/support/DemoSite.h"

namespace tavrin::ui {
namespace {

TEST(DemoSitePictures, AdvertIsAnAnimationAndPicturesLoad) {
    testsupport::DemoSite site;
    // The main window's advertising animation and the new-download dialog's.
    struct Advert {
        const char* path;
        QSize size;
        QColor first, second;  // the first two stripes of the first frame
    };
    for (const Advert& a : {Advert{"ads/ad1.gif", QSize(120, 44), QColor(220, 40, 40), QColor(40, 180, 70)},
                            Advert{"ads/dlg1.gif", QSize(377, 60), QColor(40, 90, 220), QColor(220, 40, 40)}}) {
        QMovie movie(QString::fromStdString(site.Root() + a.path));
        ASSERT_TRUE(movie.isValid()) << a.path;
        EXPECT_EQ(movie.frameCount(), 4) << a.path;
        QList<QImage> frames;
        for (int i = 0; i < movie.frameCount(); ++i) {
            ASSERT_TRUE(movie.jumpToFrame(i)) << a.path << " " << i;
            frames << movie.currentImage();
            EXPECT_EQ(frames.back().size(), a.size) << a.path;
        }
        EXPECT_NE(frames[0], frames[1]) << a.path;  // the frames really differ
        EXPECT_EQ(frames[0].pixelColor(0, 0), a.first) << a.path;
        EXPECT_EQ(frames[0].pixelColor(10, 0), a.second) << a.path;
    }

    for (const char* still : {"files/pic1.png", "files/game2.png"})
        EXPECT_FALSE(QImage(QString::fromStdString(site.Root() + still)).isNull()) << still;
}

}  // namespace
}  // namespace tavrin::ui
