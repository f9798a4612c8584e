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
    QMovie movie(QString::fromStdString(site.Root() + "ads/ad1.gif"));
    ASSERT_TRUE(movie.isValid());
    EXPECT_EQ(movie.frameCount(), 3);
    QList<QImage> frames;
    for (int i = 0; i < movie.frameCount(); ++i) {
        ASSERT_TRUE(movie.jumpToFrame(i)) << i;
        frames << movie.currentImage();
        EXPECT_EQ(frames.back().size(), QSize(16, 16));
    }
    EXPECT_NE(frames[0], frames[1]);  // the frames really differ
    EXPECT_EQ(frames[0].pixelColor(4, 0), QColor(220, 40, 40));
    EXPECT_EQ(frames[0].pixelColor(0, 0), QColor(0, 0, 0));

    for (const char* still : {"files/pic1.png", "files/game2.png"})
        EXPECT_FALSE(QImage(QString::fromStdString(site.Root() + still)).isNull()) << still;
}

}  // namespace
}  // namespace tavrin::ui
