/*
 * Pins the interface and class identifiers of the filters' headers to their registry text, by
 * formatting each listed one with GuidToString and comparing the result with a literal.
 */
#include <filters/guids.h>
#include <filters/interfaces.h>
#include <win32/guid.h>

#include <gtest/gtest.h>

// Values as the other side (registry, application) writes them.
TEST(FilterGuids, TextForms) {
  // id refers to the declared constant itself, so GuidToString does the only conversion in a row.
  struct Row { const GUID& id; const char* text; };
  const Row rows[] = {
      {IID_IMpegAudioEncoderParams, "{C3CDBC9F-021C-4D1B-A265-3F26650CB8D4}"},
      {IID_IMuxPinProgress, "{B69A2639-12F8-485D-ADFB-5AB4F83A4835}"},
      {IID_IMpegVideoEncoderParams, "{3BC200DB-81B2-47E1-B30B-51BB3390A0C6}"},
      {IID_ITintwellConfig, "{873B31B4-E024-4954-AF3D-D2AF428C4CFA}"},
      {IID_IResizerConfig, "{D0A17F55-B571-4421-8113-D5912A3C421A}"},
      {IID_ICadencerConfig, "{30BB465E-8FC1-45CB-8C09-F5DECE0A7638}"},
      {IID_IWavParserFormat, "{54F53D2E-E44D-433F-92A3-B2637812960F}"},
      {IID_ISoundbalerConfig, "{C3A2F601-8B32-44BD-B441-B9AF99BE847C}"},
      {IID_ISonovertConfig, "{666E1FC9-DFAC-46A5-8D61-F77014DBEAC3}"},
      {IID_IStillpressConfig, "{42ED4263-34E2-42BD-9EAF-19E3CF249530}"},
      {IID_IFrameCallback, "{E8C1E95B-AA2B-4089-9DF3-D1E8A5CCB6AD}"},
      {CLSID_MpegAudioEncoder, "{B278ED14-2908-497C-8DD4-7684D6027F9D}"},
      {CLSID_MpegMultiplexer, "{F54BAE81-0DCF-45B6-82E6-F5787C5EECD4}"},
      {CLSID_MpegVideoEncoder, "{DB0802DD-8434-47E8-9669-73E66C2D5ED3}"},
      {CLSID_TintwellFilter, "{29392EEF-2BFD-4A0E-A32B-8D352335C0A2}"},
      {CLSID_ResizerFilter, "{40F2602E-185B-4EEB-BDF9-F424CEB41D9F}"},
      {CLSID_CadencerFilter, "{92CFD2E8-655A-446B-B4AB-046C0CC8071C}"},
      {CLSID_WavParser, "{E4BF1756-0E64-43E8-BD6E-766D879D1999}"},
      {CLSID_SoundbalerFilter, "{3F9F0059-9174-4B75-A9A2-B8EBC7A0BA0A}"},
      {CLSID_SonovertFilter, "{A37976A4-6C32-4BD6-AC2B-7FB07D977D60}"},
      {CLSID_WavDest, "{568E7EC3-5863-4509-95A1-9953FBE85E68}"},
      {CLSID_InfiniteTee, "{3A67FC28-BAB5-4AD6-9346-C85CA5961DB5}"},
      {CLSID_StillpressFilter, "{C833CB54-2A65-4942-AAF6-4ECB584FD90B}"},
  };
  // The comparison is exact, so upper-case digits, hyphens and braces matter too. For
  // IID_IWavParserFormat the last eight bytes start with 92 A3, which make up the fourth group,
  // and the other six form the last one, B2637812960F. EXPECT lets the loop go on after a
  // mismatch, so one run reports every wrong row.
  for (const Row& r : rows) EXPECT_EQ(GuidToString(r.id), r.text);
}
