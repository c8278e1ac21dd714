// The version window's final layout keeps the program's name readable: no
// drawn pixel of the title picture lies under the version or the credit
// picture, which stand in front of it once the animation has ended.
#include <gtest/gtest.h>

#include <QTimer>

#include "FakePlatform.h"
#include "info/Form3.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

TEST(VersionTitle, NoStrokeOfTheTitleIsCoveredInTheFinalLayout) {
  FakePlatform::Install();
  AppSettings = {};
  AppSettings.VersionLeft = 1110;
  AppSettings.VersionTop = 1170;
  Form3* form = forms::Show<Form3>();
  ASSERT_NE(form, nullptr);
  form->Timer1->stop();
  for (int tick = 0; tick < 100 && form->AnimationState != 3; ++tick) form->Timer1_Timer();
  ASSERT_EQ(form->AnimationState, 3);

  // The picture as the program holds it, and where each picture stands.
  const QImage title = QImage(QStringLiteral(":/pictures/title.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(title.size(), QSize(240, 87));
  const QRect titleAt = form->Image1->geometry();
  const QRect covers[] = {form->Image3->geometry(), form->Image4->geometry()};
  // They do overlap it: a wrong test would pass on pictures apart.
  for (const QRect& cover : covers) ASSERT_TRUE(cover.intersects(titleAt));

  int drawn = 0;
  std::vector<QPoint> hidden;
  for (int y = 0; y < title.height(); ++y) {
    for (int x = 0; x < title.width(); ++x) {
      const QRgb pixel = title.pixel(x, y);
      if (qRed(pixel) > 235 && qGreen(pixel) > 235 && qBlue(pixel) > 235) continue;  // background
      ++drawn;
      const QPoint at = titleAt.topLeft() + QPoint(x, y);
      for (const QRect& cover : covers)
        if (cover.contains(at)) hidden.push_back(QPoint(x, y));
    }
  }
  EXPECT_GT(drawn, 2000) << "the name is drawn";
  if (!hidden.empty())
    ADD_FAILURE() << hidden.size() << " pixels hidden, the first at " << hidden.front().x() << ","
                  << hidden.front().y();
  forms::DestroyAll();
}
