# serialize: a tree of records written out as text and read back by a
# general reader, which checks the round trip. A record is
# {id=N,name="S",tags={"S",...},kids={RECORD,...}}; the writer knows that
# shape, the reader only the syntax: "{" items "}", where an item is a field
# name=value or a list element, and a value a table, a string or a number.
# A table read with fields becomes a hash, any other an array.
use strict;
use warnings;

my @SYLLABLES = ("ka", "lo", "mi", "nu", "pe", "ra", "si", "to",
                 "ve", "xa", "yo", "zu", "be", "do", "fi", "gu");
my @TAGS = ("red", "green", "blue", "old", "new", "big", "small", "odd");

# x = x * 171 mod 30269
my $seed = 1;

sub draw {
    my ($n) = @_;
    $seed = ($seed * 171) % 30269;
    return $seed % $n;
}

my $last_id = 1;

sub make {
    my ($depth) = @_;
    my $node = {id => $last_id, name => $SYLLABLES[draw(16)] . $SYLLABLES[draw(16)]};
    $last_id = $last_id + 1;
    my @tags;
    my $n = draw(4);
    my $i = 1;
    while ($i <= $n) {
        push @tags, $TAGS[draw(8)];
        $i = $i + 1;
    }
    $node->{tags} = \@tags;
    my @kids;
    if ($depth > 0) {
        $n = draw(3) + 1;
        $i = 1;
        while ($i <= $n) {
            push @kids, make($depth - 1);
            $i = $i + 1;
        }
    }
    $node->{kids} = \@kids;
    return $node;
}

# the writer: the text of one record
sub serialize {
    my ($node) = @_;
    my $s = "{id=" . $node->{id} . ",name=\"" . $node->{name} . "\",tags={";
    my $tags = $node->{tags};
    my $i = 0;
    while ($i < @$tags) {
        $s = $s . "," if $i > 0;
        $s = $s . "\"" . $tags->[$i] . "\"";
        $i = $i + 1;
    }
    $s = $s . "},kids={";
    my $kids = $node->{kids};
    $i = 0;
    while ($i < @$kids) {
        $s = $s . "," if $i > 0;
        $s = $s . serialize($kids->[$i]);
        $i = $i + 1;
    }
    return $s . "}}";
}

# the reader: $text and $pos are globals; $pos is the next byte to read
my ($text, $pos) = ("", 0);

sub read_table;

sub read_value {
    my $c = ord(substr($text, $pos, 1));
    return read_table() if $c == 123;
    if ($c == 34) {
        my $e = index($text, "\"", $pos + 1);
        my $s = substr($text, $pos + 1, $e - $pos - 1);
        $pos = $e + 1;
        return $s;
    }
    my $v = 0;
    while ($c >= 48 && $c <= 57) {
        $v = $v * 10 + $c - 48;
        $pos = $pos + 1;
        $c = ord(substr($text, $pos, 1));
    }
    return $v;
}

# at "{": the name=value items are fields, the others list elements
sub read_table {
    $pos = $pos + 1;
    my $c = ord(substr($text, $pos, 1));
    my $t = ($c >= 97 && $c <= 122) ? {} : [];
    while ($c != 125) {
        if ($c >= 97 && $c <= 122) {
            my $e = index($text, "=", $pos);
            my $key = substr($text, $pos, $e - $pos);
            $pos = $e + 1;
            $t->{$key} = read_value();
        } else {
            push @$t, read_value();
        }
        $c = ord(substr($text, $pos, 1));
        if ($c == 44) {
            $pos = $pos + 1;
            $c = ord(substr($text, $pos, 1));
        }
    }
    $pos = $pos + 1;
    return $t;
}

sub parse {
    ($text) = @_;
    $pos = 0;
    return read_table();
}

my ($nodes, $ids, $letters) = (0, 0, 0);

# a walk of what was read: records, the sum of their ids, and the letters of
# their names and tags
sub walk {
    my ($node) = @_;
    $nodes = $nodes + 1;
    $ids = $ids + $node->{id};
    $ids = $ids - 1000000 if $ids >= 1000000;
    $letters = $letters + length($node->{name});
    my $tags = $node->{tags};
    my $i = 0;
    while ($i < @$tags) {
        $letters = $letters + length($tags->[$i]);
        $i = $i + 1;
    }
    my $kids = $node->{kids};
    $i = 0;
    while ($i < @$kids) {
        walk($kids->[$i]);
        $i = $i + 1;
    }
}

sub main {
    my ($depth, $rounds) = @_;
    my $tree = make($depth);
    my $same = 0;
    my $k = 0;
    while ($k < $rounds) {
        my $s = serialize($tree);
        my $copy = parse($s);
        $same = $same + 1 if serialize($copy) eq $s;
        walk($copy);
        $tree = $copy;
        $k = $k + 1;
    }
    print "length = " . length(serialize($tree)) . "\n";
    print "round trips = $same\n";
    print "nodes = $nodes\n";
    print "ids = $ids\n";
    print "letters = $letters\n";
}

main(10, 80);
