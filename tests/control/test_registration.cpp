// The library's entry points: registration in the per-user class registry and
// controls created through the class factory.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QWidget>

#include "control/ClassFactory.h"
#include "control/NPKaltoImpl.h"
#include "platform/ClassRegistry.h"
#include "platform/Paths.h"

using namespace npk;

TEST(Registration, RegisterWritesTheClassAndUnregisterRemovesIt) {
  QTemporaryDir dir;
  const QByteArray previous = qgetenv("XDG_DATA_HOME");
  // Moves the registry into the temporary directory. The ASSERT on the path comes before the first
  // write, so if the variable were ignored the test would stop without touching the user's own
  // registry.
  qputenv("XDG_DATA_HOME", dir.path().toUtf8());
  const std::string registry = ClassRegistryPath();
  ASSERT_EQ(registry, dir.path().toStdString() + "/npkalto/classes.ini");
  // A second class in the same file, to show that unregistering removes one entry and not the
  // file.
  RegisterClassEntry(registry, "{OTHER}", {{"Name", "Other"}});

  ASSERT_EQ(DllRegisterServer(), S_OK);
  RegistryValues v = ReadClassEntry(registry, CLASS_NPKaltoPlugin.text);
  EXPECT_EQ(v["MiscStatus"], "73728");
  EXPECT_EQ(v["TypeLib"], LIBID_NPKalto.text);
  EXPECT_NE(v["Library"].find("libnpkalto"), std::string::npos) << v["Library"];
  ASSERT_EQ(DllRegisterServer(), S_OK) << "registering twice replaces";

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_TRUE(ReadClassEntry(registry, CLASS_NPKaltoPlugin.text).empty());
  EXPECT_EQ(ReadClassEntry(registry, "{OTHER}")["Name"], "Other") << "other classes stay";
  qputenv("XDG_DATA_HOME", previous);
}

TEST(Registration, FactoryCreatesControlsAndRefusesOtherClasses) {
  void* object = nullptr;
  const CLSID other{"{00000000-1111-2222-3333-444444444444}"};
  EXPECT_EQ(DllGetClassObject(&other, &IID_IUnknown, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);

  ASSERT_EQ(DllGetClassObject(&CLASS_NPKaltoPlugin, &IID_IUnknown, &object), S_OK);
  auto* factory = static_cast<IClassFactory*>(object);
  // The count covers the whole process, so it is compared with its value before and not with a
  // fixed number.
  const int before = LiveControlCount();
  {
    // The container is the control's parent and deletes it at the end of this block, which brings
    // the count back.
    QWidget container;
    void* persist = nullptr;
    ASSERT_EQ(factory->CreateInstance(&container, IID_IPersistPropertyBag, &persist), S_OK);
    EXPECT_EQ(LiveControlCount(), before + 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    CLSID id;
    // A cast from void* adjusts nothing, so the type must be the interface asked for in
    // CreateInstance.
    EXPECT_EQ(static_cast<IPersistPropertyBag*>(persist)->GetClassID(&id), S_OK);
    EXPECT_EQ(id, CLASS_NPKaltoPlugin);
    void* none = nullptr;
    EXPECT_EQ(factory->CreateInstance(&container, IID{"{12345678-0000-0000-0000-000000000000}"}, &none),
              E_NOINTERFACE);
  }
  EXPECT_EQ(LiveControlCount(), before);
  // The library may be unloaded only once no control is alive, so this check follows the block.
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}
