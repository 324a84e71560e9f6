# strings: concatenation, substrings, plain search and substitution
use strict;
use warnings;

sub build {
    my ($n) = @_;
    my $s = "";
    my $i = 0;
    while ($i < $n) {
        $s = $s . "item" . $i . ";";
        $i = $i + 1;
    }
    return $s;
}

# plain search for every occurrence, each search starting one past the last hit
sub count_found {
    my ($s, $word) = @_;
    my $c = 0;
    my $p = index($s, $word);
    while ($p >= 0) {
        $c = $c + 1;
        $p = index($s, $word, $p + 1);
    }
    return $c;
}

# split at ";" with search + substring, summing the field lengths
sub field_lengths {
    my ($s) = @_;
    my $total = 0;
    my $start = 0;
    my $p = index($s, ";", $start);
    while ($p >= 0) {
        my $field = substr($s, $start, $p - $start);
        $total = $total + length($field);
        $start = $p + 1;
        $p = index($s, ";", $start);
    }
    return $total;
}

sub run {
    my ($rounds) = @_;
    my ($found, $fields, $replaced, $length) = (0, 0, 0, 0);
    my $k = 0;
    while ($k < $rounds) {
        my $s = build(300);
        $found = $found + count_found($s, "m1");
        $fields = $fields + field_lengths($s);
        my $t = $s;
        my $n = ($t =~ s/item/#/g);
        $replaced = $replaced + $n;
        $length = $length + length($t);
        $k = $k + 1;
    }
    return ($found, $fields, $replaced, $length);
}

my ($found, $fields, $replaced, $length) = run(1000);
print "found = $found\n";
print "fields = $fields\n";
print "replaced = $replaced\n";
print "length = $length\n";
