#!/usr/bin/perl
# The other side of the independent check of our database files: reads and writes database
# files with the Palm::PDB modules, in the text description of tests/tools/pdb_tool.cc.
#
#   palm_pdb_tool.pl dump FILE          the file as a description (through Palm::Raw)
#   palm_pdb_tool.pl write DESC OUT     a file from a description (through Palm::Raw)
#   palm_pdb_tool.pl memo-write OUT     a memo database with categories (through Palm::Memo)
#   palm_pdb_tool.pl memo-dump FILE     its categories and memos as a memo application sees them
#
# Record attributes as the modules name them: expunged 0x80 (deleted), dirty 0x40, deleted
# 0x20 (busy), private 0x10 (secret), archive 0x08.
use strict;
use warnings;

use Palm::PDB;
use Palm::Raw;

# Palm::Raw takes every record database; let it take every resource database as well.
Palm::PDB::RegisterPRCHandlers("Palm::Raw", ["", ""]);

my $EPOCH_1904 = 2082844800;  # Palm::PDB keeps dates as seconds since 1970
my @DB_BITS = (
  [ResDB => 0x0001], [ReadOnly => 0x0002], [AppInfoDirty => 0x0004], [Backup => 0x0008],
  [OKToInstallNewer => 0x0010], [ResetAfterInstall => 0x0020], [CopyPrevention => 0x0040],
  [Stream => 0x0080], [Hidden => 0x0100], [LaunchableData => 0x0200], [Recyclable => 0x0400],
  [Bundle => 0x0800], [Open => 0x8000]);
my @RECORD_BITS = ([expunged => 0x80], [dirty => 0x40], [deleted => 0x20], [private => 0x10],
                   [archive => 0x08]);

sub hex_of { my ($data) = @_; return (defined $data && length $data) ? unpack("H*", $data) : "-"; }
sub bytes_of { my ($hex) = @_; return $hex eq "-" ? "" : pack("H*", $hex); }
sub block_of { my ($hex) = @_; return $hex eq "-" ? undef : pack("H*", $hex); }

sub load {
  my ($file) = @_;
  my $pdb = Palm::PDB->new;
  my $loaded = eval { $pdb->Load($file) };
  die "Palm::PDB cannot read $file: " . ($@ || "unknown error") unless $loaded;
  return $pdb;
}

sub dump_file {
  my ($file) = @_;
  my $pdb = load($file);
  my $attributes = 0;
  for my $bit (@DB_BITS) { $attributes |= $bit->[1] if $pdb->{attributes}{$bit->[0]}; }
  printf "name %s\n", $pdb->{name};
  printf "attributes 0x%04x\n", $attributes;
  printf "version %d\n", $pdb->{version};
  printf "creationDate %d\n", $pdb->{ctime} + $EPOCH_1904;
  printf "modificationDate %d\n", $pdb->{mtime} + $EPOCH_1904;
  printf "backupDate %d\n", $pdb->{baktime} + $EPOCH_1904;
  printf "modificationNumber %d\n", $pdb->{modnum};
  printf "type 0x%08x\n", unpack("N", $pdb->{type});
  printf "creator 0x%08x\n", unpack("N", $pdb->{creator});
  printf "uniqueIdSeed 0x%08x\n", $pdb->{uniqueIDseed};
  printf "appInfo %s\n", hex_of($pdb->{appinfo});
  printf "sortInfo %s\n", hex_of($pdb->{sort});
  for my $record (@{$pdb->{records} || []}) {
    my $bits = 0;
    for my $bit (@RECORD_BITS) { $bits |= $bit->[1] if $record->{attributes}{$bit->[0]}; }
    printf "record 0x%06x 0x%02x %d %s\n", $record->{id}, $bits, $record->{category} // 0,
      hex_of($record->{data});
  }
  for my $resource (@{$pdb->{resources} || []}) {
    printf "resource 0x%08x %d %s\n", unpack("N", $resource->{type}), $resource->{id},
      hex_of($resource->{data});
  }
}

sub write_file {
  my ($description, $out) = @_;
  my $pdb = Palm::Raw->new;
  $pdb->{records} = [];
  $pdb->{resources} = [];
  open my $in, "<", $description or die "cannot read $description: $!\n";
  while (my $line = <$in>) {
    chomp $line;
    next if $line eq "" || $line =~ /^#/;
    my ($key, @fields) = split / /, $line;
    if ($key eq "name") { ($pdb->{name} = $line) =~ s/^name //; }
    elsif ($key eq "attributes") {
      my $value = hex $fields[0];
      for my $bit (@DB_BITS) { $pdb->{attributes}{$bit->[0]} = 1 if $value & $bit->[1]; }
    }
    elsif ($key eq "version") { $pdb->{version} = $fields[0]; }
    elsif ($key eq "creationDate") { $pdb->{ctime} = $fields[0] - $EPOCH_1904; }
    elsif ($key eq "modificationDate") { $pdb->{mtime} = $fields[0] - $EPOCH_1904; }
    elsif ($key eq "backupDate") { $pdb->{baktime} = $fields[0] - $EPOCH_1904; }
    elsif ($key eq "modificationNumber") { $pdb->{modnum} = $fields[0]; }
    elsif ($key eq "type") { $pdb->{type} = pack("N", hex $fields[0]); }
    elsif ($key eq "creator") { $pdb->{creator} = pack("N", hex $fields[0]); }
    elsif ($key eq "uniqueIdSeed") { $pdb->{uniqueIDseed} = hex $fields[0]; }
    elsif ($key eq "appInfo") { $pdb->{appinfo} = block_of($fields[0]); }
    elsif ($key eq "sortInfo") { $pdb->{sort} = block_of($fields[0]); }
    elsif ($key eq "record") {
      my $bits = hex $fields[1];
      my %attributes;
      for my $bit (@RECORD_BITS) { $attributes{$bit->[0]} = 1 if $bits & $bit->[1]; }
      push @{$pdb->{records}}, { id => hex $fields[0], attributes => \%attributes,
                                 category => $fields[2], data => bytes_of($fields[3]) };
    }
    elsif ($key eq "resource") {
      push @{$pdb->{resources}}, { type => pack("N", hex $fields[0]), id => $fields[1],
                                   data => bytes_of($fields[2]) };
    }
    else { die "$description: unknown field: $line\n"; }
  }
  $pdb->Write($out) or die "Palm::PDB cannot write $out\n";
}

sub memo_write {
  my ($out) = @_;
  require Palm::Memo;
  Palm::Memo->import;
  my $pdb = Palm::Memo->new;
  $pdb->{ctime} = 3000000000 - $EPOCH_1904;
  $pdb->{mtime} = 3000000100 - $EPOCH_1904;
  $pdb->{baktime} = -$EPOCH_1904;
  $pdb->{uniqueIDseed} = 0x00300000;
  $pdb->addCategory("Business", 1, 0) or die "addCategory failed\n";
  $pdb->addCategory("Personal", 2, 0) or die "addCategory failed\n";
  $pdb->addCategory("Jobs \xE9t\xE9", 3) or die "addCategory failed\n";
  my @memos = (["Unfiled note", 0, 0], ["Quarterly figures", 1, 0x40], ["Birthday list", 2, 0x10],
               ["Site visit, day 3", 3, 0x40]);
  my $id = 0x300001;
  for my $memo (@memos) {
    my %attributes;
    for my $bit (@RECORD_BITS) { $attributes{$bit->[0]} = 1 if $memo->[2] & $bit->[1]; }
    push @{$pdb->{records}}, { id => $id++, category => $memo->[1], attributes => \%attributes,
                               data => $memo->[0] };
  }
  $pdb->Write($out) or die "Palm::PDB cannot write $out\n";
}

sub memo_dump {
  my ($file) = @_;
  require Palm::Memo;
  Palm::Memo->import;
  my $pdb = load($file);
  die "$file is not read as a memo database\n" unless $pdb->isa("Palm::Memo");
  my $categories = $pdb->{appinfo}{categories};
  for my $i (0 .. $#$categories) {
    my $category = $categories->[$i];
    next unless defined $category->{name} && $category->{name} ne "";
    printf "category %d id %d renamed %d %s\n", $i, $category->{id}, $category->{renamed},
      unpack("H*", $category->{name});
  }
  for my $record (@{$pdb->{records}}) {
    my $bits = 0;
    for my $bit (@RECORD_BITS) { $bits |= $bit->[1] if $record->{attributes}{$bit->[0]}; }
    printf "memo 0x%06x 0x%02x %s: %s\n", $record->{id}, $bits,
      $categories->[$record->{category}]{name}, $record->{data};
  }
}

my $command = shift @ARGV // "";
if ($command eq "dump" && @ARGV == 1) { dump_file(@ARGV); }
elsif ($command eq "write" && @ARGV == 2) { write_file(@ARGV); }
elsif ($command eq "memo-write" && @ARGV == 1) { memo_write(@ARGV); }
elsif ($command eq "memo-dump" && @ARGV == 1) { memo_dump(@ARGV); }
else {
  die "usage: palm_pdb_tool.pl dump FILE | write DESC OUT | memo-write OUT | memo-dump FILE\n";
}
