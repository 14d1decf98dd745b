#include "deck.h"

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "platform/files.h"
#include "utils/squeeze.h"

namespace morvi::demo {
namespace {

void put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

// The fields that the local header and the central directory share, from "version needed"
// to the extra field's length. Every entry is dated 1980-01-01 00:00, so the archive is the
// same at every start.
std::string entry_fields(const std::string& name, const std::string& data) {
  const uint32_t crc =
      crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  std::string fields;
  put16(fields, 20);    // version needed to extract: 2.0
  put16(fields, 0);     // flags
  put16(fields, 0);     // method: stored
  put16(fields, 0);     // time
  put16(fields, 0x21);  // date
  put32(fields, crc);
  put32(fields, static_cast<uint32_t>(data.size()));  // compressed size
  put32(fields, static_cast<uint32_t>(data.size()));  // size
  put16(fields, static_cast<uint32_t>(name.size()));
  put16(fields, 0);  // extra field length
  return fields;
}

const std::string kXmlHead = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                             "\n";
const std::string kNamespaces =
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
    R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
    R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
// The shape tree's own group, which every slide, layout and master begins with.
const std::string kTreeGroup =
    R"(<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>)";

std::string content_types() {
  const std::string office = "application/vnd.openxmlformats-officedocument.";
  std::string xml =
      kXmlHead +
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)";
  for (const auto& [part, type] : std::vector<std::pair<std::string, std::string>>{
           {"/ppt/presentation.xml", "presentationml.presentation.main+xml"},
           {"/ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster+xml"},
           {"/ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout+xml"},
           {"/ppt/slides/slide1.xml", "presentationml.slide+xml"},
           {"/ppt/theme/theme1.xml", "theme+xml"}}) {
    xml += "<Override PartName=\"" + part + "\" ContentType=\"" + office + type + "\"/>";
  }
  return xml + "</Types>\n";
}

// A relationships part: each target with its relationship type, numbered rId1, rId2, ...
std::string relationships(const std::vector<std::pair<std::string, std::string>>& targets) {
  std::string xml =
      kXmlHead +
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  int id = 1;
  for (const auto& [type, target] : targets) {
    xml += "<Relationship Id=\"rId" + std::to_string(id++) +
           "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + type +
           "\" Target=\"" + target + "\"/>";
  }
  return xml + "</Relationships>\n";
}

std::string presentation() {
  return kXmlHead + "<p:presentation" + kNamespaces + ">" +
         R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>)"
         R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst>)"
         R"(<p:sldSz cx="9144000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/>)"
         "</p:presentation>\n";
}

std::string slide() {
  return kXmlHead + "<p:sld" + kNamespaces + "><p:cSld><p:spTree>" + kTreeGroup +
         R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr txBox="1"/><p:nvPr/>)"
         R"(</p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="2743200"/>)"
         R"(<a:ext cx="8229600" cy="1371600"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/>)"
         R"(</a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:pPr algn="ctr"/>)"
         R"(<a:r><a:rPr lang="en-US" sz="4400"/><a:t>Morvi demo deck</a:t></a:r></a:p>)"
         "</p:txBody></p:sp></p:spTree></p:cSld>"
         "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>\n";
}

std::string slide_layout() {
  return kXmlHead + "<p:sldLayout" + kNamespaces + R"( type="blank" preserve="1">)" +
         R"(<p:cSld name="Blank"><p:spTree>)" + kTreeGroup + "</p:spTree></p:cSld>" +
         "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>\n";
}

std::string slide_master() {
  return kXmlHead + "<p:sldMaster" + kNamespaces + "><p:cSld><p:spTree>" + kTreeGroup +
         "</p:spTree></p:cSld>" +
         R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1")"
         R"( accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5")"
         R"( accent6="accent6" hlink="hlink" folHlink="folHlink"/>)"
         R"(<p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>)"
         "</p:sldMaster>\n";
}

// The theme's schema asks for every colour of the scheme, both fonts and three styles of
// each kind.
std::string theme() {
  std::string colors = R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>)"
                       R"(<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1>)";
  for (const auto& [name, rgb] :
       std::vector<std::pair<std::string, std::string>>{{"dk2", "1F497D"},
                                                        {"lt2", "EEECE1"},
                                                        {"accent1", "4F81BD"},
                                                        {"accent2", "C0504D"},
                                                        {"accent3", "9BBB59"},
                                                        {"accent4", "8064A2"},
                                                        {"accent5", "4BACC6"},
                                                        {"accent6", "F79646"},
                                                        {"hlink", "0000FF"},
                                                        {"folHlink", "800080"}}) {
    colors += "<a:" + name + "><a:srgbClr val=\"" + rgb + "\"/></a:" + name + ">";
  }
  const std::string fonts =
      R"(<a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/>)";
  const std::string fill = R"(<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)";
  const std::string line = R"(<a:ln w="9525">)" + fill + "</a:ln>";
  const std::string effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
  auto three = [](const std::string& item) { return item + item + item; };
  return kXmlHead +
         R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Morvi">)" +
         R"(<a:themeElements><a:clrScheme name="Morvi">)" + colors + "</a:clrScheme>" +
         R"(<a:fontScheme name="Morvi"><a:majorFont>)" + fonts + "</a:majorFont><a:minorFont>" +
         fonts + "</a:minorFont></a:fontScheme>" + R"(<a:fmtScheme name="Morvi">)" +
         "<a:fillStyleLst>" + three(fill) + "</a:fillStyleLst><a:lnStyleLst>" + three(line) +
         "</a:lnStyleLst><a:effectStyleLst>" + three(effect) +
         "</a:effectStyleLst><a:bgFillStyleLst>" + three(fill) +
         "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>\n";
}

}  // namespace

std::string zip_stored(const ZipEntries& entries) {
  std::string archive;
  std::string directory;
  for (const auto& [name, data] : entries) {
    const std::string fields = entry_fields(name, data);
    put32(directory, 0x02014b50);
    put16(directory, 20);  // made by: 2.0, MS-DOS attributes
    directory += fields;
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, static_cast<uint32_t>(archive.size()));
    directory += name;

    put32(archive, 0x04034b50);
    archive += fields + name + data;
  }
  const auto count = static_cast<uint32_t>(entries.size());
  const auto directory_offset = static_cast<uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);  // this disk
  put16(archive, 0);  // the directory's disk
  put16(archive, count);
  put16(archive, count);
  put32(archive, static_cast<uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);  // comment length
  return archive;
}

ZipEntries presentation_parts() {
  return {
      {"[Content_Types].xml", content_types()},
      {"_rels/.rels", relationships({{"officeDocument", "ppt/presentation.xml"}})},
      {"ppt/presentation.xml", presentation()},
      {"ppt/_rels/presentation.xml.rels",
       relationships({{"slideMaster", "slideMasters/slideMaster1.xml"},
                      {"slide", "slides/slide1.xml"},
                      {"theme", "theme/theme1.xml"}})},
      {"ppt/slides/slide1.xml", slide()},
      {"ppt/slides/_rels/slide1.xml.rels",
       relationships({{"slideLayout", "../slideLayouts/slideLayout1.xml"}})},
      {"ppt/slideLayouts/slideLayout1.xml", slide_layout()},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
       relationships({{"slideMaster", "../slideMasters/slideMaster1.xml"}})},
      {"ppt/slideMasters/slideMaster1.xml", slide_master()},
      {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
       relationships({{"slideLayout", "../slideLayouts/slideLayout1.xml"},
                      {"theme", "../theme/theme1.xml"}})},
      {"ppt/theme/theme1.xml", theme()},
  };
}

std::string gzipped_presentation(const std::string& scratch_folder) {
  const std::string deck = scratch_folder + "/demo_deck.pptx";
  files::write_file(deck, zip_stored(presentation_parts()));
  const std::string packed = squeeze::compress_file_with_gzip(deck);
  std::string bytes = files::read_file(packed);
  std::filesystem::remove(packed);
  return bytes;
}

}  // namespace morvi::demo
